// The playground page: the editor, diagnostics from the worker as the score is typed, the
// player in the AudioWorklet, and the score's ways in and out (examples, files, links, WAV).
import { Analysis } from "./analysis.js";
import { ScoreEditor } from "./editor.js";
import { Playback } from "./playback.js";
import { decodeScore, encodeScore } from "./score-text.js";
import { scoreFromFragment, shareLink } from "./share.js";
import { formatFrames, framesPerSecond } from "./time.js";

const seekStepSeconds = 5;
const storageKey = "trv-playground-score";
const storeDelayMs = 300;

const $ = (id) => document.getElementById(id);
const page = {
    encoding: "utf-8",
    fileName: "score.trv",
    compiled: null, // the newest bytes that compile, and what the worker said of them
    dragging: false,
    sharedText: null, // the text the address's fragment carries, while the editor holds it
    storeTimer: 0,
};

function download(bytes, name, type) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function status(text) {
    $("status").textContent = text;
}

const plural = (count, noun) => `${count} ${noun}${count === 1 ? "" : "s"}`;

function showProblems(placed) {
    const list = $("problems");
    list.replaceChildren(...placed.map((d) => {
        const item = document.createElement("li");
        item.className = d.severity;
        const place = d.line > 0 ? `${d.line}:${d.column}` : "score";
        item.innerHTML = `<span class="place"></span><span class="severity"></span><span class="message"></span>`;
        item.querySelector(".place").textContent = place;
        item.querySelector(".severity").textContent = d.severity;
        item.querySelector(".message").textContent = d.message;
        item.dataset.line = d.line;
        item.dataset.column = d.column;
        item.addEventListener("click", () => editor.jumpTo(d.from));
        return item;
    }));
    const errors = placed.filter((d) => d.severity === "error").length;
    $("problem-count").textContent = placed.length ? `(${plural(errors, "error")}, ${plural(placed.length - errors, "warning")})` : "";
}

function showSummary(song) {
    if (!song) {
        $("summary").textContent = "The score does not compile; it keeps its last sound.";
        return;
    }
    const { voices, patterns, bars, tempoSlowest, tempoFastest } = song.summary;
    const tempo = tempoSlowest === tempoFastest ? `${tempoSlowest}` : `${tempoSlowest}–${tempoFastest}`;
    $("summary").textContent = `Length ${song.length} · ${plural(voices, "voice")} · ` +
        `${plural(patterns, "Pattern")} · ${plural(bars, "bar")} · tempo ${tempo}`;
}

function onAnalysis({ bytes, diagnostics, song, milliseconds, latency, failure }) {
    if (failure) {
        status(`The engine failed: ${failure}`);
        return;
    }
    showProblems(editor.show(diagnostics, page.encoding));
    showSummary(song);
    if (song) {
        page.compiled = { bytes, song };
        $("length").textContent = song.length;
        $("seek").max = song.frames;
        playback.update(bytes);
    }
    status(`Checked in ${milliseconds.toFixed(1)} ms, shown ${latency.toFixed(1)} ms after the last change.`);
    document.body.dataset.checked = String(Number(document.body.dataset.checked ?? 0) + 1);
    document.body.dataset.latency = latency.toFixed(1);
    document.body.dataset.ready ??= performance.now().toFixed(0);
}

// A link whose fragment carries an older text would bring that back on a reload.
function forgetOldLink() {
    if (page.sharedText !== null && editor.text !== page.sharedText) {
        page.sharedText = null;
        history.replaceState(null, "", location.pathname + location.search);
        $("share-box").hidden = true;
    }
}

function scoreChanged() {
    forgetOldLink();
    const bytes = encodeScore(editor.text, page.encoding);
    analysis.analyse(bytes);
    clearTimeout(page.storeTimer);
    page.storeTimer = setTimeout(() => localStorage.setItem(storageKey,
        JSON.stringify({ text: editor.text, encoding: page.encoding, name: page.fileName })), storeDelayMs);
}

function setScore(bytes, name) {
    const { text, encoding } = decodeScore(bytes);
    showText(text, encoding, name);
}

function showText(text, encoding, name) {
    page.encoding = encoding;
    page.fileName = name;
    $("examples").value = "";
    editor.text = text;
}

// The last text edited, as it was stored, or null.
function storedScore() {
    try {
        const { text, encoding, name } = JSON.parse(localStorage.getItem(storageKey));
        return typeof text === "string" ? { text, encoding, name } : null;
    } catch {
        return null;
    }
}

function onPlayback({ frame, frames, playing, failure }) {
    if (failure) {
        status(`Playback: ${failure}`);
    }
    $("play").textContent = playing ? "❚❚ Pause" : "▶ Play";
    document.body.dataset.playing = String(playing);
    if (!page.dragging) {
        $("seek").max = frames;
        $("seek").value = frame;
        $("position").textContent = formatFrames(frame);
    }
    document.body.dataset.frame = String(frame);
    document.body.dataset.frames = String(frames);
}

async function playOrPause() {
    if (!page.compiled) {
        status("Nothing to play until the score compiles.");
        return;
    }
    if (playback.state.playing) {
        playback.pause();
        return;
    }
    if (!playback.started) {
        await playback.load(page.compiled.bytes, Number($("seek").value));
    }
    await playback.play();
}

function seekBy(seconds) {
    const frame = Math.min(Math.max(playback.state.frame + seconds * framesPerSecond, 0), Number($("seek").max));
    playback.seek(frame);
}

async function share() {
    const link = await shareLink(location.href, encodeScore(editor.text, page.encoding));
    history.replaceState(null, "", link);
    page.sharedText = editor.text;
    $("share-box").hidden = false;
    $("share-link").value = link;
    $("share-link").select();
    try {
        await navigator.clipboard.writeText(link);
        status("The link is copied; it carries the whole score.");
    } catch {
        status("Copy the link from the box: it carries the whole score.");
    }
}

async function downloadWav() {
    if (!page.compiled) {
        status("The score does not compile, so there is no WAV file to make.");
        return;
    }
    status("Rendering the WAV file…");
    try {
        const file = await analysis.wav(page.compiled.bytes);
        download(file, page.fileName.replace(/\.trv$/i, "") + ".wav", "audio/wav");
        status(`WAV file of ${(file.length / 1048576).toFixed(1)} MB made.`);
    } catch (error) {
        status(`No WAV file: ${error.message}`);
    }
}

async function loadExamples() {
    const examples = await (await fetch("examples/index.json")).json();
    for (const { file, title } of examples) {
        $("examples").append(new Option(title, file));
    }
    return examples;
}

async function openExample(file) {
    const bytes = new Uint8Array(await (await fetch(`examples/${file}`)).arrayBuffer());
    setScore(bytes, file);
    $("examples").value = file;
}

// Keys work wherever the focus is, the editor included.
const shortcuts = {
    "Mod-Enter": playOrPause,
    "Mod-.": () => playback.stop(),
    "Alt-ArrowLeft": () => seekBy(-seekStepSeconds),
    "Alt-ArrowRight": () => seekBy(seekStepSeconds),
    "Mod-s": () => download(encodeScore(editor.text, page.encoding), page.fileName, "text/plain"),
    "Mod-o": () => $("file").click(),
};

function keyName(event) {
    const mod = event.ctrlKey || event.metaKey ? "Mod-" : "";
    return `${mod}${event.altKey ? "Alt-" : ""}${event.key.length === 1 ? event.key.toLowerCase() : event.key}`;
}

document.addEventListener("keydown", (event) => {
    const action = shortcuts[keyName(event)];
    if (action) {
        event.preventDefault();
        event.stopPropagation();
        action();
    }
}, true);

const editor = new ScoreEditor($("editor"), { onChange: scoreChanged });
const analysis = new Analysis(new URL("worker.js", import.meta.url), onAnalysis);
const playback = new Playback(new URL("worklet.js", import.meta.url), onPlayback);

$("play").addEventListener("click", playOrPause);
$("stop").addEventListener("click", () => playback.stop());
$("seek").addEventListener("input", () => {
    page.dragging = true;
    $("position").textContent = formatFrames(Number($("seek").value));
});
$("seek").addEventListener("change", () => {
    page.dragging = false;
    playback.seek(Number($("seek").value));
});
$("examples").addEventListener("change", () => $("examples").value && openExample($("examples").value));
$("open").addEventListener("click", () => $("file").click());
async function openFile(file) {
    setScore(new Uint8Array(await file.arrayBuffer()), file.name);
}

$("file").addEventListener("change", async () => {
    const [file] = $("file").files;
    if (file) {
        await openFile(file);
        $("file").value = "";
    }
});
// A file dropped anywhere, the editor included, opens as a score in place of the text.
document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => {
    const [file] = event.dataTransfer.files;
    if (file) {
        event.preventDefault();
        event.stopPropagation();
        openFile(file);
    }
}, true);
$("save").addEventListener("click", shortcuts["Mod-s"]);
$("wav").addEventListener("click", downloadWav);
$("share").addEventListener("click", share);
async function openShared() {
    const bytes = await scoreFromFragment(location.hash);
    if (bytes) {
        setScore(bytes, "shared.trv");
        page.sharedText = editor.text;
    }
    return bytes !== null;
}

window.addEventListener("hashchange", openShared);

function showLevel() {
    const peak = playback.level();
    $("level").firstElementChild.style.width = `${Math.min(peak, 1) * 100}%`;
    $("level").dataset.peak = peak.toFixed(4);
    requestAnimationFrame(showLevel);
}
requestAnimationFrame(showLevel);

const examples = loadExamples();
// A link's score first, then the text last edited, else the first example.
async function openFirstScore() {
    if (await openShared()) {
        return;
    }
    const stored = storedScore();
    if (stored) {
        showText(stored.text, stored.encoding === "latin1" ? "latin1" : "utf-8", stored.name ?? "score.trv");
        return;
    }
    const [first] = await examples;
    await openExample(first.file);
}

await openFirstScore();
