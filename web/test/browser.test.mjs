// The page in a real browser: Debian's Chromium, headless, driven by playwright-core, against
// build/web served from 127.0.0.1. Diagnostics as a score is typed and fixed, playback with its
// position and level, seeking, editing while playing, the WAV download and shared links,
// compared with what trvplay says of the same scores. Leaves a screenshot in build/web-test/.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";

import * as native from "./native.mjs";
import { serve } from "./static-server.mjs";

const site = process.env.TRV_WEB_DIR ?? join(native.root, "build/web");
const shots = join(native.root, "build/web-test");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const waitMs = 10000;

const chromiumFlags = [
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
];

// The editor's text as its lines show it.
const editorText = (page) => page.locator(".cm-content").evaluate((node) =>
    [...node.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\n"));

describe("the playground in Chromium", () => {
    let server;
    let profile;
    let context;
    let page;
    let scratch;
    const errors = [];

    const body = (name) => page.evaluate((key) => document.body.dataset[key], name);
    const frame = async () => Number(await body("frame"));
    const checkedCount = async () => Number((await body("checked")) ?? 0);
    const text = (selector) => page.locator(selector).textContent();

    // Replaces the editor's text and waits until the worker's answer for it is shown.
    async function typeScore(score) {
        const before = await checkedCount();
        await page.locator(".cm-content").fill(score);
        await page.waitForFunction((n) => Number(document.body.dataset.checked ?? 0) > n, before, { timeout: waitMs });
    }

    // What trvplay says of a score's text.
    function nativeOf(score, name = "typed.trv") {
        const path = join(scratch, name);
        writeFileSync(path, score);
        return { path, diagnostics: native.checkDiagnostics([path]).get(path) };
    }

    async function shownProblems() {
        return page.locator("#problems li").evaluateAll((items) => items.map((item) => ({
            severity: item.className,
            line: Number(item.dataset.line),
            column: Number(item.dataset.column),
            message: item.querySelector(".message").textContent,
        })));
    }

    before(async () => {
        scratch = mkdtempSync(join(tmpdir(), "trv-web-browser-"));
        profile = mkdtempSync(join(tmpdir(), "trv-web-profile-"));
        mkdirSync(shots, { recursive: true });
        server = await serve(site);
        context = await chromium.launchPersistentContext(profile, {
            executablePath: chromiumPath, headless: true, args: chromiumFlags, acceptDownloads: true,
        });
        page = context.pages()[0] ?? await context.newPage();
        page.on("pageerror", (error) => errors.push(error.message));
        const started = Date.now();
        await page.goto(server.url);
        await page.waitForFunction(() => document.body.dataset.ready, null, { timeout: waitMs });
        console.log(`page usable ${Date.now() - started} ms after navigation (target: 1000 ms)`);
    });

    after(async () => {
        await context?.close();
        await server?.close();
        rmSync(profile, { recursive: true, force: true });
        rmSync(scratch, { recursive: true, force: true });
    });

    test("a broken score shows trvplay check's error at its line and column; fixed, it goes", async () => {
        const broken = "/ a tune\nQ 0 2 4\nQ 5 ] 7\nH 0\n";
        await typeScore(broken);
        const expected = nativeOf(broken).diagnostics;
        assert.equal(expected.at(-1).severity, "error");
        assert.deepEqual(await shownProblems(), expected);
        assert.equal(await page.locator(".cm-lintRange-error").count(), 1);
        const marked = await page.locator(".cm-lintRange-error").evaluate((node) => node.closest(".cm-line").textContent);
        assert.equal(marked, broken.split("\n")[expected[0].line - 1]);
        assert.match(await text("#summary"), /does not compile/);
        await page.screenshot({ path: join(shots, "error.png") });

        await page.locator("#problems li").first().click();
        const cursorLine = await page.locator(".cm-activeLine").textContent();
        assert.equal(cursorLine, "Q 5 ] 7");

        const fixed = broken.replace("]", "6");
        await typeScore(fixed);
        assert.deepEqual(await shownProblems(), nativeOf(fixed).diagnostics);
        assert.equal(await page.locator(".cm-lintRange-error").count(), 0);
        const lengthMs = native.infoLengths([nativeOf(fixed).path]).values().next().value;
        assert.match(await text("#summary"), /^Length \d+:\d\d\.\d\d\d · 1 voice · 1 Pattern · 1 bar/);
        const shown = (await text("#length")).split(/[:.]/).map(Number);
        assert.equal((shown[0] * 60 + shown[1]) * 1000 + shown[2], lengthMs);
    });

    test("warnings are listed and marked at their places", async () => {
        const score = "1 2 3 Q4\nQ1 P\n01 2\n";
        await typeScore(score);
        const expected = nativeOf(score).diagnostics;
        assert.ok(expected.length >= 2 && expected.every((d) => d.severity === "warning"));
        assert.deepEqual(await shownProblems(), expected);
        assert.equal(await page.locator(".cm-lintRange-warning").count(), expected.length);
    });

    test("an example plays: the position advances and samples reach the audio graph", async () => {
        await page.selectOption("#examples", "journey.trv");
        await page.waitForFunction(() => document.getElementById("summary").textContent.includes("3 voices"), null, { timeout: waitMs });
        await page.click("#play");
        await page.waitForFunction(() => Number(document.body.dataset.frame) > 44100 / 2, null, { timeout: waitMs });
        const first = await frame();
        await page.waitForTimeout(500);
        assert.ok(await frame() > first, "the position does not advance");
        await page.waitForFunction(() => Number(document.getElementById("level").dataset.peak) > 0.01, null, { timeout: waitMs });
        assert.equal(await body("playing"), "true");
        await page.screenshot({ path: join(shots, "playing.png") });
    });

    test("seeking moves playback to the frame asked for", async () => {
        const length = Number(await page.locator("#seek").getAttribute("max"));
        const target = Math.floor(length * 0.6);
        await page.locator("#seek").evaluate((input, value) => {
            input.value = value;
            input.dispatchEvent(new Event("input"));
            input.dispatchEvent(new Event("change"));
        }, target);
        await page.waitForFunction((t) => Number(document.body.dataset.frame) >= t, target, { timeout: waitMs });
        assert.ok(await frame() < target + 44100 * 2, "the position is far past the seek");
        const [minutes, seconds, ms] = (await text("#position")).split(/[:.]/).map(Number);
        assert.ok(Math.abs((minutes * 60 + seconds) * 1000 + ms - (target * 1000) / 44100) < 2000);
    });

    test("a change while playing recompiles and goes on from the same time", async () => {
        const before = await frame();
        const lengthBefore = await text("#length");
        await page.locator(".cm-content").press("Control+End");
        await page.keyboard.type("\nV0 W 0 M\n");
        await page.waitForFunction((l) => document.getElementById("length").textContent !== l, lengthBefore, { timeout: waitMs });
        await page.waitForTimeout(300);
        const after = await frame();
        assert.ok(after >= before && after < before + 44100 * 3, `went from ${before} to ${after}`);
        assert.equal(await body("playing"), "true");
        await page.keyboard.press("Control+Enter");
        await page.waitForFunction(() => document.body.dataset.playing === "false", null, { timeout: waitMs });
        const paused = await frame();
        await page.waitForTimeout(300);
        assert.equal(await frame(), paused, "the position moves while paused");
        await page.keyboard.press("Control+.");
        await page.waitForFunction(() => document.body.dataset.frame === "0", null, { timeout: waitMs });
    });

    test("the WAV download holds the bytes trvplay render writes", async () => {
        await page.selectOption("#examples", "rondo.trv");
        await page.waitForFunction(() => document.getElementById("summary").textContent.includes("Length"), null, { timeout: waitMs });
        const [download] = await Promise.all([page.waitForEvent("download", { timeout: waitMs }), page.click("#wav")]);
        assert.equal(download.suggestedFilename(), "rondo.wav");
        const saved = join(scratch, "rondo.wav");
        await download.saveAs(saved);
        assert.ok(readFileSync(saved).equals(native.renderWav("examples/rondo.trv")), "the WAV file differs");
    });

    test("a shared link opens the page with its score", async () => {
        const score = "/ shared\n=90 YB LC\nQ 0 2 4 7 H 4 M1\n";
        await typeScore(score);
        await page.click("#share");
        await page.waitForFunction(() => document.getElementById("share-link").value.includes("#score="), null, { timeout: waitMs });
        const link = await page.locator("#share-link").inputValue();
        assert.ok(link.startsWith(server.url) && link.includes("#score="));
        const other = await context.newPage();
        await other.goto(link);
        await other.waitForFunction(() => document.body.dataset.ready, null, { timeout: waitMs });
        assert.equal(await editorText(other), score);
        await other.close();
    });

    test("a reload keeps the text last edited", async () => {
        const score = "/ kept\nQ 0 1 2 3 M\n";
        await typeScore(score);
        await page.waitForTimeout(400);
        await page.reload();
        await page.waitForFunction(() => document.body.dataset.ready, null, { timeout: waitMs });
        assert.equal(await editorText(page), score);
    });

    test("binary bytes and a score of two days leave the page working; the long song seeks at once", async () => {
        const noise = Uint8Array.from({ length: 4000 }, (_, i) => (i * 7919 + (i >> 3) * 31) % 256);
        const binary = join(scratch, "binary.trv");
        writeFileSync(binary, noise);
        let opened = await checkedCount();
        await page.setInputFiles("#file", binary);
        await page.waitForFunction((n) => Number(document.body.dataset.checked) > n, opened, { timeout: waitMs });
        const expected = native.checkDiagnostics([binary]).get(binary);
        assert.deepEqual(await shownProblems(), expected);

        const long = join(scratch, "long.trv");
        writeFileSync(long, "=FE P01 W0 W0 W0 W0 M\n" + "R01\n".repeat(12000));
        opened = await checkedCount();
        await page.setInputFiles("#file", long);
        await page.waitForFunction((n) => Number(document.body.dataset.checked) > n, opened, { timeout: waitMs });
        const lengthMs = native.infoLengths([long]).get(long);
        assert.ok(lengthMs > 36 * 3600 * 1000, `${lengthMs} ms`);
        const [hours, minutes, seconds, ms] = (await text("#length")).split(/[:.]/).map(Number);
        assert.equal(((hours * 60 + minutes) * 60 + seconds) * 1000 + ms, lengthMs);
        await page.click("#play");
        // The player takes the new song a moment after the page has it.
        await page.waitForFunction((ms) => Number(document.body.dataset.frames) >= Math.floor(ms * 44.1), lengthMs, { timeout: waitMs });
        const target = Math.floor(Number(await page.locator("#seek").getAttribute("max")) * 0.9);
        const asked = Date.now();
        await page.locator("#seek").evaluate((input, value) => {
            input.value = value;
            input.dispatchEvent(new Event("change"));
        }, target);
        await page.waitForFunction((t) => Number(document.body.dataset.frame) >= t, target, { timeout: waitMs });
        console.log(`a seek to ${await text("#position")} of a ${await text("#length")} song answered in ${Date.now() - asked} ms`);
        await page.click("#play");
        await page.click("#wav");
        await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("No WAV file"), null, { timeout: waitMs });
        assert.match(await text("#status"), /too long for a WAV file/);
        await page.keyboard.press("Control+.");
    });

    test("a 50 KB score opened from a file; its diagnostics follow each keystroke (figures printed)", async () => {
        const bar = "V0 Q 0 2 4 5 V1 Q -3 -1 0 2 M\n";
        const score = bar.repeat(Math.ceil(51200 / bar.length));
        const path = join(scratch, "large.trv");
        writeFileSync(path, score);
        const opened = await checkedCount();
        await page.setInputFiles("#file", path);
        await page.waitForFunction((n) => Number(document.body.dataset.checked) > n, opened, { timeout: waitMs });
        assert.match(await text("#summary"), new RegExp(`${Math.ceil(51200 / bar.length)} bars`));
        const latencies = [];
        for (let i = 0; i < 5; i++) {
            const before = await checkedCount();
            await page.locator(".cm-content").press("Control+End");
            await page.keyboard.type("1");
            await page.waitForFunction((n) => Number(document.body.dataset.checked) > n, before, { timeout: waitMs });
            latencies.push(Number(await body("latency")));
        }
        latencies.sort((a, b) => a - b);
        console.log(`diagnostics of a ${score.length}-byte score shown ${latencies[2]} ms after the keystroke (median of 5; target: 50 ms)`);
        assert.deepEqual(errors, [], "the page threw");
    });
});
