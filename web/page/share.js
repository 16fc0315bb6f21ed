// A score carried in a link's fragment: #score= and the bytes compressed with deflate and
// written in base64url, so a link holds a page of score in a few hundred characters.
const prefix = "#score=";
const chunkBytes = 0x8000; // characters made at a time, well within a call's arguments
const mostScoreBytes = 16 << 20; // a link that unpacks to more is refused, not unpacked on
// zlib's deflate, which every browser and Node from 18 on compress with (the raw form needs 20.12)
const compression = "deflate";

async function pipeThrough(bytes, transform) {
    const reader = new Blob([bytes]).stream().pipeThrough(transform).getReader();
    const pieces = [];
    let total = 0;
    for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
        total += piece.value.length;
        if (total > mostScoreBytes) {
            await reader.cancel();
            throw new RangeError("the link holds more than a score");
        }
        pieces.push(piece.value);
    }
    const whole = new Uint8Array(total);
    pieces.reduce((at, piece) => (whole.set(piece, at), at + piece.length), 0);
    return whole;
}

function toBase64Url(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += chunkBytes) {
        binary += String.fromCharCode(...bytes.subarray(i, i + chunkBytes));
    }
    return btoa(binary).replaceAll("+", "-").replaceAll("/", "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
    const binary = atob(text.replaceAll("-", "+").replaceAll("_", "/"));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export async function shareLink(pageUrl, bytes) {
    const packed = await pipeThrough(bytes, new CompressionStream(compression));
    return `${pageUrl.split("#")[0]}${prefix}${toBase64Url(packed)}`;
}

// The score's bytes in a fragment, or null when it carries none or a damaged one.
export async function scoreFromFragment(fragment) {
    if (!fragment.startsWith(prefix)) {
        return null;
    }
    try {
        const packed = fromBase64Url(fragment.slice(prefix.length));
        return await pipeThrough(packed, new DecompressionStream(compression));
    } catch {
        return null;
    }
}
