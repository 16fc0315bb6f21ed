// Colours for scores in the editor: comments, bar lines, Pattern statements, durations,
// directives with their arguments, and notes. A guide to the eye only; the engine's
// diagnostics say what a score means.
import { StreamLanguage } from "@codemirror/language";

const durations = "WHQISTX";

export const tarvel = StreamLanguage.define({
    name: "tarvel",
    token(stream) {
        if (stream.eatSpace()) {
            return null;
        }
        const char = stream.next();
        if (char === "/") {
            stream.eatWhile(/[ -~]/);
            return "comment";
        }
        const upper = char.toUpperCase();
        if (upper === "M") {
            return "meta";
        }
        if (upper === "P" || upper === "R") {
            stream.eatWhile(/[0-9a-fA-F]/);
            return "labelName";
        }
        if (durations.includes(upper)) {
            stream.eatWhile(/[.:]/);
            return "typeName";
        }
        if (/[0-9a-gA-G]/.test(char)) {
            stream.eatWhile(/[#&,'"]/);
            return "number";
        }
        if (/[A-Za-z=<>()]/.test(char)) {
            return "keyword";
        }
        return "operator";
    },
});
