// The page's side of the worker: each version of the score goes to the worker as soon as it is
// idle, and versions typed meanwhile are folded into the newest, so diagnostics follow the
// last keystroke by one compile. A worker stuck on a huge text is replaced.
const patienceMs = 2000; // a compile taking longer, with newer text waiting, is given up

export class Analysis {
    #worker = null;
    #url;
    #busy = null; // { id, started }
    #waiting = null; // the newest bytes not yet sent
    #nextId = 1;
    #requests = new Map();
    #onResult;

    constructor(workerUrl, onResult) {
        this.#url = workerUrl;
        this.#onResult = onResult;
        this.#start();
        setInterval(() => this.#checkPatience(), patienceMs / 4);
    }

    // Diagnostics, length and summary of these bytes, given to onResult when they are known.
    analyse(bytes, typedAt = performance.now()) {
        this.#waiting = { bytes, typedAt };
        this.#send();
    }

    // The WAV file of the bytes (a Uint8Array), or an Error.
    wav(bytes) {
        return new Promise((resolve, reject) => {
            const id = this.#nextId++;
            this.#requests.set(id, { resolve, reject });
            this.#worker.postMessage({ id, kind: "wav", bytes });
        });
    }

    #start() {
        this.#worker = new Worker(this.#url, { type: "module" });
        this.#worker.onmessage = ({ data }) => this.#receive(data);
        this.#busy = null;
    }

    #send() {
        if (this.#busy || !this.#waiting) {
            return;
        }
        const { bytes, typedAt } = this.#waiting;
        this.#waiting = null;
        const id = this.#nextId++;
        this.#busy = { id, started: performance.now(), typedAt, bytes };
        this.#worker.postMessage({ id, kind: "analyse", bytes });
    }

    #receive(data) {
        if (data.ready) {
            return;
        }
        const request = this.#requests.get(data.id);
        if (request) {
            this.#requests.delete(data.id);
            data.failure ? request.reject(new Error(data.failure)) : request.resolve(data.file);
            return;
        }
        if (this.#busy?.id !== data.id) {
            return;
        }
        const { typedAt, bytes } = this.#busy;
        this.#busy = null;
        if (!this.#waiting) {
            this.#onResult({ ...data, bytes, latency: performance.now() - typedAt });
        }
        this.#send();
    }

    #checkPatience() {
        if (this.#busy && this.#waiting && performance.now() - this.#busy.started > patienceMs) {
            this.#worker.terminate();
            for (const { reject } of this.#requests.values()) {
                reject(new Error("the engine was restarted for a newer score"));
            }
            this.#requests.clear();
            this.#start();
            this.#send();
        }
    }
}
