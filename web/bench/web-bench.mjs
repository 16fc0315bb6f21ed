// The web build's figures beside their targets: synthesis in wasm against the native build on
// one core (trvplay render -j 1 of the same score), in CPU time, which a machine busy with other
// work disturbs less than the clock; the size of trv.mjs plain and gzipped, and how long
// loading the engine takes. Prints; fails on nothing.
// Usage: node web/bench/web-bench.mjs [TRVPLAY]   (TRV_MJS names another trv.mjs)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const root = resolve(new URL("../..", import.meta.url).pathname);
const trvMjs = process.env.TRV_MJS ?? join(root, "build/web/trv.mjs");
const trvplay = process.argv[2] ?? join(root, "build/plain/bin/trvplay");
const runs = 7; // the best of several, on a machine that other work shares
const framesPerRead = 4096;

// Sixteen voices on five Instruments, a chord of quarters on every voice at every beat, four
// bars played sixteen times: about three minutes at the default tempo.
function sixteenVoiceScore() {
    const digits = "0123456789ABCDEF";
    const lines = ["JAS90000000F JBSF5000000F JCS97530000F JDSF7A42000B JES80808080F",
        [...digits].map((v, i) => `V${v} Y${"ABCDE"[i % 5]}`).join(" ")];
    for (let pass = 0; pass < 16; pass++) {
        for (let bar = 0; bar < 4; bar++) {
            lines.push([...digits].map((v, i) => {
                const start = (3 * i + 2 * bar) % 16;
                return `V${v} Q${[0, 1, 2, 3].map((k) => digits[(start + k) % 16]).join("")}`;
            }).join(" ") + " M");
        }
    }
    return lines.join("\n") + "\n";
}

// CPU seconds of this process (user and system) that an action takes.
function cpuSeconds(action) {
    const started = process.cpuUsage();
    action();
    const { user, system } = process.cpuUsage(started);
    return (user + system) / 1e6;
}

// CPU seconds of a program run to its end, as bash's time counts them.
function programCpuSeconds(program, args) {
    const quoted = [program, ...args].map((word) => `'${word.replaceAll("'", "'\\''")}'`).join(" ");
    const output = execFileSync("bash", ["-c", `TIMEFORMAT='%3U %3S'; { time ${quoted} > /dev/null; } 2>&1`],
        { encoding: "utf8" });
    return output.trim().split(/\s+/).slice(-2).map(Number).reduce((a, b) => a + b);
}

const folder = mkdtempSync(join(tmpdir(), "trv-web-bench-"));
try {
    const scorePath = join(folder, "sixteen.trv");
    const score = sixteenVoiceScore();
    writeFileSync(scorePath, score);

    const loadStarted = process.hrtime.bigint();
    const { loadEngine } = await import(trvMjs);
    const engine = await loadEngine();
    const loadSeconds = Number(process.hrtime.bigint() - loadStarted) / 1e9;
    const song = engine.compile(new TextEncoder().encode(score));
    const audioSeconds = song.frames / 44100;
    const renderWasm = () => cpuSeconds(() => {
        const player = song.player();
        while (player.read(framesPerRead).length > 0);
        player.free();
    });
    const renderNative = () => programCpuSeconds(trvplay, ["render", "--raw", "-j", "1", "-o", "-", scorePath]);
    // One run first, so that the wasm runs compiled at its best tier; then the two in turn, so
    // that both meet the same load of the machine.
    renderWasm();
    let wasm = Infinity;
    let native = Infinity;
    for (let run = 0; run < runs; run++) {
        wasm = Math.min(wasm, renderWasm());
        native = Math.min(native, renderNative());
    }
    song.free();

    const module = readFileSync(trvMjs);
    const gzipped = gzipSync(module, { level: 9 }).length;
    const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;
    console.log(`score: sixteen voices, ${audioSeconds.toFixed(1)} s of audio`);
    console.log(`wasm synthesis (trv.mjs, one core):     ${(audioSeconds / wasm).toFixed(0)}x real time`);
    console.log(`native (trvplay render --raw -j 1):     ${(audioSeconds / native).toFixed(0)}x real time`);
    console.log(`wasm / native:                          ${(native / wasm).toFixed(2)}  (target: at least 0.60)`);
    console.log(`trv.mjs:                                ${kb(module.length)}  (target: under 300 KB)`);
    console.log(`trv.mjs gzipped:                        ${kb(gzipped)}  (target: under 120 KB)`);
    console.log(`loading the engine in Node:             ${(loadSeconds * 1000).toFixed(0)} ms`);
} finally {
    rmSync(folder, { recursive: true, force: true });
}
