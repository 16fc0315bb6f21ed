// The page's own helpers in Node, against the engine and trvplay: the clock beside
// trv_format_length, the WAV file beside trvplay render's, and a score's bytes kept through
// the editor's text whatever their encoding, and a score carried in a link.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import * as native from "./native.mjs";
import { columnIndex, decodeScore, encodeScore } from "../page/score-text.js";
import { scoreFromFragment, shareLink } from "../page/share.js";
import { formatFrames } from "../page/time.js";
import { renderWav } from "../page/wav.js";

const { loadEngine } = await import(native.trvMjs);
const engine = await loadEngine();

test("the page's clock is the library's length text, under and over an hour", () => {
    const hour = 3600 * 44100;
    for (const frames of [0, 1, 44, 45, 44099, 44100, 2645999, 2646000, hour - 1, hour, hour + 44, 100 * hour + 12345, 2 ** 40]) {
        assert.equal(formatFrames(frames), engine.formatLength(frames), `${frames} frames`);
    }
});

test("the WAV file made from a player is the one trvplay render writes", () => {
    for (const score of ["examples/melody.trv", "tests/pins/scores/noise.trv"]) {
        const song = engine.compile(readFileSync(join(native.root, score)));
        assert.ok(Buffer.from(renderWav(song)).equals(native.renderWav(score)), score);
        song.free();
    }
});

test("a score's bytes come back from the editor's text, UTF-8 or not", () => {
    const cases = [
        Buffer.from("Q 0 2 / café\r\n4\n"),
        Uint8Array.from([0x51, 0x31, 0x20, 0x2f, 0xe9, 0x09, 0x32, 0x00, 0xff, 0x0a, 0x33]),
        Uint8Array.from({ length: 70000 }, (_, i) => (i * 31) % 256),
    ];
    for (const bytes of cases) {
        const { text, encoding } = decodeScore(bytes);
        assert.deepEqual(encodeScore(text, encoding), Uint8Array.from(bytes));
    }
});

test("columns in bytes find their characters in a line", () => {
    const line = "Q 0 / é x";
    assert.equal(columnIndex(line, 1, "utf-8"), 0);
    assert.equal(columnIndex(line, 10, "utf-8"), 8); // 'x': after the two bytes of é
    assert.equal(columnIndex(line, 9, "latin1"), 8);
    assert.equal(columnIndex(line, 99, "utf-8"), line.length);
    const warning = engine.check(Buffer.from("Q1 / café\t2\n3\n")).find((d) => d.severity === "warning");
    assert.equal("Q1 / café\t2"[columnIndex("Q1 / café\t2", warning.column, "utf-8")], "é");
});

test("a share link carries a score's bytes, and a damaged or oversized one none", async () => {
    const bytes = Uint8Array.from({ length: 5000 }, (_, i) => (i * 131) % 256);
    const link = await shareLink("http://127.0.0.1:8000/#old", bytes);
    assert.match(link, /^http:\/\/127\.0\.0\.1:8000\/#score=[A-Za-z0-9_-]+$/);
    assert.deepEqual(await scoreFromFragment(link.slice(link.indexOf("#"))), bytes);
    assert.equal(await scoreFromFragment("#score=not-deflate"), null);
    assert.equal(await scoreFromFragment("#other"), null);
    const bomb = await shareLink("", new Uint8Array(20 << 20));
    assert.equal(await scoreFromFragment(bomb.slice(bomb.indexOf("#"))), null);
});
