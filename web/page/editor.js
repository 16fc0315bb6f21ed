// The score editor: CodeMirror 6 with line numbers, history, search and the engine's
// diagnostics underlined at their line and column. Lines end at a line feed only, as the
// engine counts them, so a carriage return stays in the text as the file has it.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { lintGutter, lintKeymap, previousDiagnostic, setDiagnostics } from "@codemirror/lint";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { EditorState } from "@codemirror/state";
import {
    EditorView, drawSelection, highlightActiveLine, highlightActiveLineGutter,
    highlightSpecialChars, keymap, lineNumbers,
} from "@codemirror/view";

import { columnIndex } from "./score-text.js";
import { tarvel } from "./tarvel-language.js";

export class ScoreEditor {
    constructor(parent, { onChange }) {
        this.view = new EditorView({
            parent,
            state: EditorState.create({
                doc: "",
                extensions: [
                    EditorState.lineSeparator.of("\n"),
                    lineNumbers(),
                    highlightActiveLineGutter(),
                    highlightSpecialChars(),
                    history(),
                    drawSelection(),
                    bracketMatching(),
                    highlightActiveLine(),
                    highlightSelectionMatches(),
                    lintGutter(),
                    tarvel,
                    syntaxHighlighting(defaultHighlightStyle),
                    keymap.of([{ key: "Shift-F8", run: previousDiagnostic }, ...defaultKeymap, ...historyKeymap, ...searchKeymap, ...lintKeymap, indentWithTab]),
                    EditorView.updateListener.of((update) => update.docChanged && onChange()),
                    EditorView.contentAttributes.of({ "aria-label": "score", spellcheck: "false" }),
                ],
            }),
        });
    }

    get text() {
        return this.view.state.doc.toString();
    }

    set text(text) {
        this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
    }

    // Where a diagnostic points in the text: its line's start for line 0 (the whole score).
    position({ line, column }, encoding) {
        const doc = this.view.state.doc;
        if (line < 1 || line > doc.lines) {
            return 0;
        }
        const { from, text } = doc.line(line);
        return from + columnIndex(text, column, encoding);
    }

    // Marks the diagnostics ({ severity, line, column, message }) and returns them with the
    // place each marks.
    show(diagnostics, encoding) {
        const doc = this.view.state.doc;
        const placed = diagnostics.map((d) => {
            const from = this.position(d, encoding);
            const to = Math.min(from + 1, doc.lineAt(from).to);
            return { ...d, from, to: Math.max(to, from) };
        });
        this.view.dispatch(setDiagnostics(this.view.state, placed.map(({ from, to, severity, message }) =>
            ({ from, to, severity, message }))));
        return placed;
    }

    jumpTo(position) {
        this.view.dispatch({ selection: { anchor: position }, scrollIntoView: true });
        this.view.focus();
    }
}
