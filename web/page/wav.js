// The WAV file `trvplay render` writes: a 44-byte header (PCM, 44,100 Hz, 16-bit, stereo) and
// the song's PCM, read from a player of trv.mjs.
export const wavHeaderBytes = 44;
export const bytesPerFrame = 4;
// The data size field holds 32 bits, and the RIFF size the header's other 36 bytes as well.
export const mostWavDataBytes = 0xffffffff - (wavHeaderBytes - 8);

const framesPerRead = 1 << 16;

export function wavHeader(dataBytes) {
    const header = new DataView(new ArrayBuffer(wavHeaderBytes));
    const text = (offset, chars) => [...chars].forEach((c, i) => header.setUint8(offset + i, c.charCodeAt(0)));
    text(0, "RIFF");
    header.setUint32(4, wavHeaderBytes - 8 + dataBytes, true);
    text(8, "WAVE");
    text(12, "fmt ");
    header.setUint32(16, 16, true); // the format chunk's size
    header.setUint16(20, 1, true); // PCM
    header.setUint16(22, 2, true);
    header.setUint32(24, 44100, true);
    header.setUint32(28, 44100 * bytesPerFrame, true);
    header.setUint16(32, bytesPerFrame, true);
    header.setUint16(34, 16, true);
    text(36, "data");
    header.setUint32(40, dataBytes, true);
    return new Uint8Array(header.buffer);
}

// The whole file of a song, or a RangeError for a song too long for a WAV file.
export function renderWav(song) {
    const dataBytes = song.frames * bytesPerFrame;
    if (dataBytes > mostWavDataBytes) {
        throw new RangeError("the song is too long for a WAV file (over 4 GiB of PCM)");
    }
    const file = new Uint8Array(wavHeaderBytes + dataBytes);
    file.set(wavHeader(dataBytes));
    const player = song.player();
    try {
        let at = wavHeaderBytes;
        for (let pcm = player.read(framesPerRead); pcm.length > 0; pcm = player.read(framesPerRead)) {
            file.set(new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength), at);
            at += pcm.byteLength;
        }
    } finally {
        player.free();
    }
    return file;
}
