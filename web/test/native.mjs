// What the native build says about scores, for the web build's tests to compare with: trvplay's
// PCM, lengths and diagnostics, and the table of scores that do not compile.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

export const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
export const trvplay = process.env.TRVPLAY ?? join(root, "build/plain/bin/trvplay");
export const trvMjs = process.env.TRV_MJS ?? join(root, "build/web/trv.mjs");

const mostOutputBytes = 1 << 30;

function run(args, { allowFailure = false } = {}) {
    try {
        return execFileSync(trvplay, args, { cwd: root, maxBuffer: mostOutputBytes });
    } catch (error) {
        if (allowFailure && error.status === 1) {
            return error.stdout;
        }
        throw error;
    }
}

// The raw PCM `trvplay render` writes for a score, from a millisecond on when one is given.
export function renderRaw(score, fromMs) {
    const from = fromMs === undefined ? [] : ["--from", String(fromMs)];
    return run(["render", "--raw", "-o", "-", ...from, score]);
}

// The WAV file, header and PCM, that `trvplay render` writes.
export function renderWav(score) {
    return run(["render", "-o", "-", score]);
}

// LENGTH_MS of each score as `trvplay info` prints it, by score.
export function infoLengths(scores) {
    const lengths = new Map();
    const lines = run(["info", ...scores], { allowFailure: true }).toString().split("\n");
    scores.forEach((score, i) => lengths.set(score, Number(lines[i].split("\t")[0])));
    return lengths;
}

// The errors and warnings `trvplay check` prints for each score, in its order, by score:
// [{ severity, line, column, message }], line and column 0 for a fault of the whole score.
export function checkDiagnostics(scores) {
    const found = new Map(scores.map((score) => [score, []]));
    const output = run(["check", ...scores], { allowFailure: true }).toString();
    const placed = /^(.*):(\d+):(\d+): (error|warning): (.*)$/;
    const whole = /^(.*): (error|warning): (.*)$/;
    for (const line of output.split("\n")) {
        let match = placed.exec(line);
        if (match && found.has(match[1])) {
            const [, score, row, column, severity, message] = match;
            found.get(score).push({ severity, line: Number(row), column: Number(column), message });
            continue;
        }
        match = whole.exec(line);
        if (match && found.has(match[1])) {
            const [, score, severity, message] = match;
            found.get(score).push({ severity, line: 0, column: 0, message });
        }
    }
    return found;
}

// What `trvplay check` says of each score that plays, by score: { clock: "M:SS.mmm",
// counts: [voices, Patterns, bars] }.
export function checkSummaries(scores) {
    const found = new Map();
    const ok = /^(.*): ok, \d+ ms \(([^)]*)\), (\d+) [^,]*, (\d+) [^,]*, (\d+) [^,]*$/;
    for (const line of run(["check", ...scores], { allowFailure: true }).toString().split("\n")) {
        const match = ok.exec(line);
        if (match) {
            found.set(match[1], { clock: match[2], counts: match.slice(3, 6).map(Number) });
        }
    }
    return found;
}

// The scores pinned or bundled: every example and every pinned score.
export function bundledScores() {
    return ["examples", "tests/pins/scores"].flatMap((folder) =>
        readdirSync(join(root, folder)).filter((name) => name.endsWith(".trv")).sort()
            .map((name) => `${folder}/${name}`));
}

// The seed scores of the fuzzers, each written to exercise one part of the language.
export function seedScores() {
    return readdirSync(join(root, "fuzz/seeds")).sort().map((name) => `fuzz/seeds/${name}`);
}

// Decodes the body of a C string literal: the escapes the table uses.
function decodeCString(body) {
    const bytes = [];
    for (let i = 0; i < body.length; i++) {
        if (body[i] !== "\\") {
            bytes.push(body.charCodeAt(i));
            continue;
        }
        const next = body[++i];
        if (next === "x") {
            const hex = /^[0-9a-fA-F]+/.exec(body.slice(i + 1))[0];
            bytes.push(parseInt(hex, 16));
            i += hex.length;
        } else {
            const simple = { n: 10, r: 13, t: 9, 0: 0, "\\": 92, '"': 34, "'": 39 }[next];
            if (simple === undefined) {
                throw new Error(`unknown escape \\${next} in the failing scores' table`);
            }
            bytes.push(simple);
        }
    }
    return Uint8Array.from(bytes);
}

// The table of tests/common/failing_scores.h, each score written to a file of its own in
// folder: [{ name, path, bytes }].
export function failingScores(folder) {
    const header = readFileSync(join(root, "tests/common/failing_scores.h"), "utf8");
    const entry = /^\s*\{"((?:[^"\\]|\\.)*)",\s*(?:std::string_view\()?"((?:[^"\\]|\\.)*)"(?:,\s*(\d+)\))?\},$/gm;
    const scores = [];
    for (const [, name, body, size] of header.matchAll(entry)) {
        let bytes = decodeCString(body);
        if (size !== undefined) {
            bytes = bytes.slice(0, Number(size));
        }
        const path = join(folder, `${scores.length}.trv`);
        writeFileSync(path, bytes);
        scores.push({ name, path, bytes });
    }
    if (scores.length === 0) {
        throw new Error("no scores read from tests/common/failing_scores.h");
    }
    return scores;
}
