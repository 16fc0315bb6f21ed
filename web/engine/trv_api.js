// The engine's JavaScript interface, appended to the Emscripten module that holds libtrv:
// loadEngine() gives an engine that compiles scores into songs, whose players read PCM from
// any frame, exactly as the C library does.

export const sampleRate = 44100;
export const channels = 2;

const severityError = 1;
const bytesPerSample = 2;
const bytesPerFloat = 4;
const lengthTextCapacity = 32;

// A score that does not compile: where (1-based line and column in bytes, as `trvplay check`
// prints them; line 0 for a fault of the whole score) and why.
export class TrvError extends Error {
    constructor(diagnostic, warnings) {
        super(diagnostic.message);
        this.name = "TrvError";
        this.code = diagnostic.code;
        this.line = diagnostic.line;
        this.column = diagnostic.column;
        this.offset = diagnostic.offset;
        this.warnings = warnings;
    }
}

function toBytes(score) {
    if (score instanceof Uint8Array) {
        return score;
    }
    if (score instanceof ArrayBuffer || ArrayBuffer.isView(score)) {
        return new Uint8Array(score.buffer ?? score, score.byteOffset ?? 0, score.byteLength);
    }
    if (typeof score === "string" && typeof TextEncoder === "function") {
        return new TextEncoder().encode(score);
    }
    throw new TypeError("a score is a Uint8Array of its bytes");
}

function frameCount(frames) {
    if (!Number.isFinite(frames) || frames < 0) {
        throw new RangeError(`not a frame count: ${frames}`);
    }
    return Math.floor(frames);
}

class Engine {
    #module;
    #scratch = 0; // a buffer in the module's memory that reads and texts pass through
    #scratchBytes = 0;

    constructor(module) {
        this.#module = module;
        this.version = module.UTF8ToString(module._trv_version_string());
    }

    // Everything a compile of the bytes reports: the warnings in the order of the text, then
    // the error, if any. Each is { severity: "error" | "warning", code, line, column, offset,
    // message }.
    check(score) {
        const m = this.#module;
        const count = this.#withBytes(toBytes(score), (data, size) => m._trv_web_check(data, size));
        return this.#gathered(count);
    }

    // A song of the bytes; throws a TrvError when they do not compile.
    compile(score) {
        const bytes = toBytes(score);
        const pointer = this.#withBytes(bytes, (data, size) => this.#module._trv_web_open(data, size));
        if (pointer === 0) {
            const [error] = this.#gathered(1);
            const warnings = this.check(bytes).filter((d) => d.severity === "warning");
            throw new TrvError(error, warnings);
        }
        return new Song(this, this.#module, pointer, bytes.slice());
    }

    // A length as every frontend shows it: M:SS.mmm, or H:MM:SS.mmm from an hour on.
    formatLength(frames) {
        const m = this.#module;
        const text = this.#reserve(lengthTextCapacity);
        m._trv_format_length(BigInt(frameCount(frames)), text, lengthTextCapacity);
        return m.UTF8ToString(text);
    }

    // A pointer to at least size bytes of scratch memory, valid until the next call.
    #reserve(size) {
        if (size > this.#scratchBytes) {
            const m = this.#module;
            m._free(this.#scratch);
            this.#scratch = m._malloc(size);
            this.#scratchBytes = this.#scratch === 0 ? 0 : size;
            if (this.#scratch === 0) {
                throw new RangeError(`out of memory for ${size} bytes`);
            }
        }
        return this.#scratch;
    }

    #withBytes(bytes, use) {
        const m = this.#module;
        const data = m._malloc(Math.max(bytes.length, 1));
        if (data === 0) {
            throw new RangeError(`out of memory for a score of ${bytes.length} bytes`);
        }
        try {
            m.HEAPU8.set(bytes, data);
            return use(data, bytes.length);
        } finally {
            m._free(data);
        }
    }

    #gathered(count) {
        const m = this.#module;
        const diagnostics = [];
        for (let i = 0; i < count; i++) {
            diagnostics.push({
                severity: m._trv_web_severity(i) === severityError ? "error" : "warning",
                code: m._trv_web_code(i),
                line: m._trv_web_line(i) >>> 0,
                column: m._trv_web_column(i) >>> 0,
                offset: m._trv_web_offset(i),
                message: m.UTF8ToString(m._trv_web_message(i)),
            });
        }
        return diagnostics;
    }

    // Reads through the scratch buffer: read(pointer, frames) returns the frames written, and
    // the samples are copied out with view(buffer, pointer, samples).
    readThrough(frames, bytesPer, read, copy) {
        const count = frameCount(frames);
        const pointer = this.#reserve(Math.max(count * channels * bytesPer, 1));
        const written = read(pointer, count);
        return copy(this.#module.HEAPU8.buffer, pointer, written * channels);
    }
}

// A compiled score: its length, warnings and summary, and players.
class Song {
    #engine;
    #module;
    #pointer;
    #bytes;
    #warnings = null;
    #players = new Set();

    constructor(engine, module, pointer, bytes) {
        this.#engine = engine;
        this.#module = module;
        this.#pointer = pointer;
        this.#bytes = bytes;
        this.frames = Number(BigInt.asUintN(64, module._trv_song_frames(pointer)));
        this.lengthMs = module._trv_song_length_ms(pointer);
        const fields = module._trv_web_summary(pointer) / Uint32Array.BYTES_PER_ELEMENT;
        const [voices, patterns, bars, tempoSlowest, tempoFastest, instruments] =
            module.HEAPU32.slice(fields, fields + 6);
        this.summary = { voices, patterns, bars, tempoSlowest, tempoFastest, instruments };
    }

    // Found on first use: a player needs no warnings, so a compile for playing skips them.
    get warnings() {
        if (this.#warnings === null) {
            this.#warnings = this.#engine.check(this.#bytes).filter((d) => d.severity === "warning");
        }
        return this.#warnings;
    }

    player() {
        const pointer = this.#module._trv_player_new(this.#live());
        if (pointer === 0) {
            throw new RangeError("out of memory for a player");
        }
        const player = new Player(this.#engine, this.#module, pointer, () => this.#players.delete(player));
        this.#players.add(player);
        return player;
    }

    // Frees the song and every player of it that is still open.
    free() {
        if (this.#pointer !== 0) {
            for (const player of [...this.#players]) {
                player.free();
            }
            this.#module._trv_song_free(this.#pointer);
            this.#pointer = 0;
        }
    }

    #live() {
        if (this.#pointer === 0) {
            throw new Error("the song has been freed");
        }
        return this.#pointer;
    }
}

// One position in a song.
class Player {
    #engine;
    #module;
    #pointer;
    #forget;

    constructor(engine, module, pointer, forget) {
        this.#engine = engine;
        this.#module = module;
        this.#pointer = pointer;
        this.#forget = forget;
    }

    // Up to frames frames from the position on, interleaved, left first; fewer only at the end.
    read(frames) {
        const player = this.#live();
        return this.#engine.readThrough(frames, bytesPerSample,
            (pointer, count) => this.#module._trv_player_read(player, pointer, count),
            (buffer, pointer, samples) => new Int16Array(buffer, pointer, samples).slice());
    }

    // The same samples as floats, each x / 32768.
    readFloat(frames) {
        const player = this.#live();
        return this.#engine.readThrough(frames, bytesPerFloat,
            (pointer, count) => this.#module._trv_player_read_float(player, pointer, count),
            (buffer, pointer, samples) => new Float32Array(buffer, pointer, samples).slice());
    }

    // Fills left and right (Float32Arrays of one length) from the position on, as an audio
    // output takes them, and returns the frames read; the rest of both is set to silence.
    readPlanar(left, right) {
        const player = this.#live();
        return this.#engine.readThrough(left.length, bytesPerFloat,
            (pointer, count) => this.#module._trv_player_read_float(player, pointer, count),
            (buffer, pointer, samples) => {
                const interleaved = new Float32Array(buffer, pointer, samples);
                const frames = samples / channels;
                for (let i = 0; i < frames; i++) {
                    left[i] = interleaved[2 * i];
                    right[i] = interleaved[2 * i + 1];
                }
                left.fill(0, frames);
                right.fill(0, frames);
                return frames;
            });
    }

    seek(frame) {
        this.#module._trv_player_seek(this.#live(), BigInt(frameCount(frame)));
    }

    get position() {
        return Number(BigInt.asUintN(64, this.#module._trv_player_position(this.#live())));
    }

    free() {
        if (this.#pointer !== 0) {
            this.#module._trv_player_free(this.#pointer);
            this.#pointer = 0;
            this.#forget();
        }
    }

    #live() {
        if (this.#pointer === 0) {
            throw new Error("the player has been freed");
        }
        return this.#pointer;
    }
}

// The engine, compiled at once from the WebAssembly this file carries.
export async function loadEngine() {
    return new Engine(await Module());
}
