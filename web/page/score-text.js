// A score's bytes and the editor's text: a file that is UTF-8 is edited as such, any other is
// read a byte a character (Latin-1), so that saving, playing and checking use its own bytes.
// Lines end at a line feed only, as the engine counts them, and columns count bytes.
const utf8 = new TextDecoder("utf-8", { fatal: true });
const chunkBytes = 0x8000; // characters made at a time, well within a call's arguments

export function decodeScore(bytes) {
    try {
        return { text: utf8.decode(bytes), encoding: "utf-8" };
    } catch {
        let text = "";
        for (let i = 0; i < bytes.length; i += chunkBytes) {
            text += String.fromCharCode(...bytes.subarray(i, i + chunkBytes));
        }
        return { text, encoding: "latin1" };
    }
}

// Bytes a character takes: in Latin-1 a character up to U+00FF is one byte, others UTF-8.
function charBytes(code, encoding) {
    if (code < 0x80 || (encoding === "latin1" && code < 0x100)) {
        return 1;
    }
    return code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

export function encodeScore(text, encoding) {
    if (encoding === "utf-8") {
        return new TextEncoder().encode(text);
    }
    const bytes = [];
    for (const char of text) {
        const code = char.codePointAt(0);
        if (code < 0x100) {
            bytes.push(code);
        } else {
            bytes.push(...new TextEncoder().encode(char));
        }
    }
    return Uint8Array.from(bytes);
}

// The index in a line's text of a 1-based column in bytes (the line's end when past it).
export function columnIndex(lineText, column, encoding) {
    let bytes = 0;
    let index = 0;
    for (const char of lineText) {
        if (bytes >= column - 1) {
            break;
        }
        bytes += charBytes(char.codePointAt(0), encoding);
        index += char.length;
    }
    return index;
}
