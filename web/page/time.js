// Times as the page shows them: frames of 44,100 Hz as M:SS.mmm, or H:MM:SS.mmm from an hour
// on, whole milliseconds cut off, as libtrv's trv_format_length writes a length.
export const framesPerSecond = 44100;

const msPerHour = 3600000;

const pad = (value, digits) => String(value).padStart(digits, "0");

export function formatFrames(frames) {
    const ms = Math.floor((frames * 1000) / framesPerSecond);
    const seconds = `${pad(Math.floor(ms / 1000) % 60, 2)}.${pad(ms % 1000, 3)}`;
    if (ms < msPerHour) {
        return `${Math.floor(ms / 60000)}:${seconds}`;
    }
    return `${Math.floor(ms / msPerHour)}:${pad(Math.floor(ms / 60000) % 60, 2)}:${seconds}`;
}
