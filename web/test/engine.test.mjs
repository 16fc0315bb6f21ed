// trv.mjs against the native build: lengths, PCM from the start and from seeks, floats, and
// errors and warnings, for the bundled and pinned scores, the fuzzers' seeds and the table of
// scores that do not compile.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import * as native from "./native.mjs";

const { loadEngine, TrvError } = await import(native.trvMjs);
const bytesPerFrame = 4;
const engine = await loadEngine();
const scores = native.bundledScores();
const read = (score) => readFileSync(join(native.root, score));

// Every frame of a player from where it stands, read in pieces of a given size.
function readAll(player, frames) {
    const pieces = [];
    for (let piece = player.read(frames); piece.length > 0; piece = player.read(frames)) {
        pieces.push(Buffer.from(piece.buffer, piece.byteOffset, piece.byteLength));
    }
    return Buffer.concat(pieces);
}

// Scores whose traps compile, each giving a warning or more, some with an error after them.
const warningScores = [
    ["a repeat never closed", "Q1 2 M3 4 5\n1 2 (3\n"],
    ["notes before any duration, a stray ) and a fault", "1 2 3 Q4\nV1 Q1 ) P 01 2\n"],
    ["a comment cut at a tab", "Q1 / one\ttwo\n2\n"],
    ["a Pattern name after a gap", "Q1 P\n01 2\n"],
    ["a key inside a bar", "Q1 K2# 2 M\n"],
    ["notes after R", "Q1 P01 2 R01 3 4\n"],
];

describe("songs", () => {
    const lengths = native.infoLengths(scores);

    test("frames and milliseconds are the native build's", () => {
        for (const score of scores) {
            const song = engine.compile(read(score));
            assert.equal(song.lengthMs, lengths.get(score), score);
            assert.equal(song.frames * bytesPerFrame, native.renderRaw(score).length, score);
            song.free();
        }
    });

    test("the PCM from frame 0 is the native render's, byte for byte, in reads of any size", () => {
        for (const [i, score] of scores.entries()) {
            const song = engine.compile(read(score));
            const player = song.player();
            const pcm = readAll(player, [4096, 1, 577, 44100][i % 4]);
            assert.ok(pcm.equals(native.renderRaw(score)), `${score}: the PCM differs`);
            assert.equal(player.position, song.frames, score);
            assert.equal(player.read(16).length, 0, `${score}: a read at the end gives frames`);
            song.free();
        }
    });

    test("the PCM after a seek is the native render's from that millisecond", () => {
        for (const score of scores) {
            const song = engine.compile(read(score));
            const player = song.player();
            // Forward, backward and to odd frames, each against its own render.
            for (const fraction of [0.61, 0.13, 0.37]) {
                const ms = Math.floor(song.lengthMs * fraction);
                const frame = Math.floor((ms * 441) / 10);
                player.seek(frame);
                assert.equal(player.position, frame, score);
                const pcm = readAll(player, 8192);
                assert.ok(pcm.equals(native.renderRaw(score, ms)), `${score} from ${ms} ms: the PCM differs`);
            }
            song.free();
        }
    });

    test("a seek past the end stands at the end and reads nothing", () => {
        const song = engine.compile(read(scores[0]));
        const player = song.player();
        player.seek(song.frames + 1000);
        assert.equal(player.position, song.frames);
        assert.equal(player.read(100).length, 0);
        player.seek(0);
        assert.equal(player.position, 0);
        song.free();
    });

    test("floats are the 16-bit samples / 32768, planar reads the same split by channel", () => {
        const song = engine.compile(read("examples/groove.trv"));
        const [ints, floats, planar] = [song.player(), song.player(), song.player()];
        const left = new Float32Array(1000);
        const right = new Float32Array(1000);
        for (let done = 0; done < song.frames; done += 1000) {
            const a = ints.read(1000);
            const b = floats.readFloat(1000);
            const frames = planar.readPlanar(left, right);
            assert.equal(b.length, a.length);
            assert.equal(frames * 2, a.length);
            for (let i = 0; i < a.length; i++) {
                assert.equal(b[i], a[i] / 32768);
                assert.equal((i % 2 === 0 ? left : right)[i >> 1], a[i] / 32768);
            }
            assert.ok(left.subarray(frames).every((x) => x === 0), "silence after the end");
        }
        song.free();
    });

    test("the summary and the length's clock are the ones `trvplay check` prints", () => {
        const checked = native.checkSummaries(scores);
        for (const score of scores) {
            const song = engine.compile(read(score));
            const { voices, patterns, bars } = song.summary;
            assert.deepEqual([voices, patterns, bars], checked.get(score).counts, score);
            assert.equal(engine.formatLength(song.frames), checked.get(score).clock, score);
            song.free();
        }
    });

    test("freed songs and players refuse use; freeing a song frees its players", () => {
        const song = engine.compile(read(scores[0]));
        const player = song.player();
        song.free();
        assert.throws(() => player.read(1), /freed/);
        assert.throws(() => song.player(), /freed/);
        player.free();
        song.free();
    });
});

describe("diagnostics", () => {
    let folder;
    let failing;
    let written;

    before(() => {
        folder = mkdtempSync(join(tmpdir(), "trv-web-test-"));
        failing = native.failingScores(folder);
        written = warningScores.map(([name, text], i) => {
            const path = join(folder, `warning-${i}.trv`);
            writeFileSync(path, text);
            return { name, path, bytes: readFileSync(path) };
        });
    });
    after(() => rmSync(folder, { recursive: true, force: true }));

    const compare = (cases) => {
        const checked = native.checkDiagnostics(cases.map((c) => c.path));
        for (const { name, path, bytes } of cases) {
            const expected = checked.get(path);
            const found = engine.check(bytes).map(({ severity, line, column, message }) =>
                ({ severity, line, column, message }));
            assert.deepEqual(found, expected, name);
        }
        return checked;
    };

    test("check gives trvplay check's errors and warnings for the failing scores", () => {
        const checked = compare(failing);
        for (const { name, path } of failing) {
            assert.equal(checked.get(path).at(-1)?.severity, "error", `${name}: no error`);
        }
    });

    test("check gives trvplay check's warnings for traps that compile and for every seed", () => {
        const checked = compare(written);
        assert.ok(written.every(({ path }) => checked.get(path).some((d) => d.severity === "warning")));
        const files = [...native.seedScores(), ...scores];
        compare(files.map((path) => ({ name: path, path, bytes: read(path) })));
    });

    test("compile throws a TrvError with the error's line, column and words, and the warnings", () => {
        const cases = [...failing, ...written];
        const checked = native.checkDiagnostics(cases.map((c) => c.path));
        for (const { name, path, bytes } of cases) {
            const expected = checked.get(path);
            const warnings = expected.filter((d) => d.severity === "warning").map((d) => d.message);
            const error = expected.find((d) => d.severity === "error");
            if (error === undefined) {
                const song = engine.compile(bytes);
                assert.deepEqual(song.warnings.map((w) => w.message), warnings, name);
                song.free();
                continue;
            }
            assert.throws(() => engine.compile(bytes), (thrown) => {
                assert.ok(thrown instanceof TrvError, name);
                assert.deepEqual([thrown.line, thrown.column, thrown.message],
                    [error.line, error.column, error.message], name);
                assert.deepEqual(thrown.warnings.map((w) => w.message), warnings, name);
                return true;
            });
        }
    });

    test("any bytes compile or fail without harm", () => {
        const bytes = new Uint8Array(4096);
        let state = 12345;
        for (let round = 0; round < 50; round++) {
            for (let i = 0; i < bytes.length; i++) {
                state = (state * 1103515245 + 12345) >>> 0;
                bytes[i] = round % 2 === 0 ? state >>> 24 : "0123456789QHIW MP()V=#&"[(state >>> 24) % 23].charCodeAt(0);
            }
            try {
                const song = engine.compile(bytes);
                song.player().read(256);
                song.free();
            } catch (error) {
                assert.ok(error instanceof TrvError, `round ${round}: ${error}`);
            }
        }
    });
});
