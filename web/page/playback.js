// Playback through the AudioWorklet that runs the engine: an AudioContext at 44,100 Hz, so
// the samples reach the output as the engine made them, and an analyser after the player
// that shows the level of what it plays.
const analyserSize = 2048;

export class Playback {
    #workletUrl;
    #onState;
    #context = null;
    #node = null;
    #analyser = null;
    #samples = new Float32Array(analyserSize);
    #starting = null;
    state = { frame: 0, frames: 0, playing: false };

    constructor(workletUrl, onState) {
        this.#workletUrl = workletUrl;
        this.#onState = onState;
    }

    get started() {
        return this.#node !== null;
    }

    // Made on the first play, from a user's gesture, as browsers let audio start.
    #start() {
        this.#starting ??= (async () => {
            // A playback-sized buffer lets the worklet compile a changed score between two
            // quanta without a gap in the sound.
            const context = new AudioContext({ sampleRate: 44100, latencyHint: "playback" });
            await context.audioWorklet.addModule(this.#workletUrl);
            const node = new AudioWorkletNode(context, "trv-player", { numberOfInputs: 0, outputChannelCount: [2] });
            const analyser = new AnalyserNode(context, { fftSize: analyserSize });
            node.connect(analyser).connect(context.destination);
            node.port.onmessage = ({ data }) => this.#receive(data);
            this.#context = context;
            this.#node = node;
            this.#analyser = analyser;
        })();
        return this.#starting;
    }

    #receive(data) {
        if (data.kind === "position") {
            this.state = { frame: data.frame, frames: data.frames, playing: data.playing };
            this.#onState(this.state);
        } else if (data.kind === "failure") {
            this.#onState({ ...this.state, failure: data.message });
        }
    }

    #send(message, transfer = []) {
        this.#node?.port.postMessage(message, transfer);
    }

    // A score to play from now on; without a frame it goes on from where the last one stood.
    async load(bytes, frame) {
        await this.#start();
        this.#send({ kind: "score", bytes, frame });
    }

    // A new version while a score is loaded; none is loaded before the first play.
    update(bytes) {
        if (this.started) {
            this.#send({ kind: "score", bytes });
        }
    }

    async play() {
        await this.#start();
        await this.#context.resume();
        this.#send({ kind: "play" });
    }

    pause() {
        this.#send({ kind: "pause" });
    }

    stop() {
        this.#send({ kind: "pause" });
        this.#send({ kind: "seek", frame: 0 });
    }

    seek(frame) {
        this.#send({ kind: "seek", frame });
    }

    // The peak of the last 2048 samples that reached the output, 0 to 1.
    level() {
        if (!this.#analyser) {
            return 0;
        }
        this.#analyser.getFloatTimeDomainData(this.#samples);
        return this.#samples.reduce((peak, x) => Math.max(peak, Math.abs(x)), 0);
    }
}
