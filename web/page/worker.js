// The page's engine off the main thread: checks each version of the score as it is typed
// (diagnostics, length and summary) and renders WAV files, so that no score, however large or
// long, stalls the page.
import { loadEngine } from "./trv.mjs";
import { renderWav } from "./wav.js";

// Messages wait for the engine, which takes a moment to compile; none is lost meanwhile.
const loading = loadEngine();
let engine = null;

function analyse(bytes) {
    const started = performance.now();
    const diagnostics = engine.check(bytes);
    let song = null;
    if (!diagnostics.some((d) => d.severity === "error")) {
        const compiled = engine.compile(bytes);
        song = {
            frames: compiled.frames,
            lengthMs: compiled.lengthMs,
            length: engine.formatLength(compiled.frames),
            summary: compiled.summary,
        };
        compiled.free();
    }
    return { diagnostics, song, milliseconds: performance.now() - started };
}

function wav(bytes) {
    const song = engine.compile(bytes);
    try {
        return renderWav(song);
    } finally {
        song.free();
    }
}

self.onmessage = async ({ data: { id, kind, bytes } }) => {
    engine ??= await loading;
    try {
        if (kind === "analyse") {
            self.postMessage({ id, ...analyse(bytes) });
        } else {
            const file = wav(bytes);
            self.postMessage({ id, file }, [file.buffer]);
        }
    } catch (error) {
        self.postMessage({ id, failure: String(error.message ?? error) });
    }
};
loading.then((loaded) => self.postMessage({ ready: true, version: loaded.version }));
