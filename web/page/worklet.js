// The player inside the AudioWorklet: the engine runs on the audio thread itself, so the main
// thread never stalls playback, and the samples are the engine's own at 44,100 Hz. The page
// sends scores, play, pause and seek; the player reports where it stands.
import { loadEngine } from "./trv.mjs";

const quantaPerReport = 8; // about every 23 ms

class TrvPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.engine = null;
        this.song = null;
        this.player = null;
        this.playing = false;
        this.quanta = 0;
        this.pending = [];
        this.port.onmessage = ({ data }) => (this.engine ? this.handle(data) : this.pending.push(data));
        loadEngine().then((engine) => {
            this.engine = engine;
            this.pending.splice(0).forEach((message) => this.handle(message));
            this.port.postMessage({ kind: "ready" });
        }, (error) => this.port.postMessage({ kind: "failure", message: String(error) }));
    }

    handle(message) {
        if (message.kind === "score") {
            this.load(message.bytes, message.frame);
        } else if (message.kind === "seek" && this.player) {
            this.player.seek(message.frame);
        } else if (message.kind === "play") {
            if (this.player && this.player.position >= this.song.frames) {
                this.player.seek(0);
            }
            this.playing = true;
        } else if (message.kind === "pause") {
            this.playing = false;
        }
        this.report();
    }

    // A new version of the score goes on from the frame given, or from where the old one stood.
    load(bytes, frame) {
        let song;
        try {
            song = this.engine.compile(bytes);
        } catch (error) {
            this.port.postMessage({ kind: "failure", message: String(error.message ?? error) });
            return;
        }
        const from = frame ?? (this.player ? this.player.position : 0);
        this.player?.free();
        this.song?.free();
        this.song = song;
        this.player = song.player();
        this.player.seek(from);
    }

    report() {
        this.port.postMessage({
            kind: "position",
            frame: this.player ? this.player.position : 0,
            frames: this.song ? this.song.frames : 0,
            playing: this.playing,
        });
    }

    process(inputs, outputs) {
        const [left, right] = outputs[0];
        if (!this.playing || !this.player) {
            left.fill(0);
            right?.fill(0);
            return true;
        }
        const frames = this.player.readPlanar(left, right ?? new Float32Array(left.length));
        if (frames < left.length) {
            this.playing = false;
            this.report();
        } else if (++this.quanta % quantaPerReport === 0) {
            this.report();
        }
        return true;
    }
}

registerProcessor("trv-player", TrvPlayer);
