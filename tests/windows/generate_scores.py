#!/usr/bin/env python3
"""Writes random but valid Tarvel scores for comparing two builds of the player.

Each score comes from its own fixed seed, so a run always writes the same files. The scores use
several voices per bar and every kind of statement: durations with triplets and dots, the note
modes, accidentals, articulation, rests, repeats, comments, transposition, tempo, Instrument
definitions and decay, key signatures, levels, steps per tick, options, degree shifts, Instrument
choice, pan maps, bar lines and new and repeated Patterns. Every third score has CR LF line ends
and bytes between statements that the reader skips (tab, NUL, 1A, bytes above 7F).
"""
import random
import sys
from pathlib import Path

HEX = "0123456789ABCDEF"
LETTERS = "ABCDEFGHIJKLMNOP"
# Duration letters kept short enough that a score plays for seconds, not minutes.
DURATIONS = ["S", "S", "I", "I", "Q", "T", "X", "H", "I.", "Q:", "S:.", "Q.", "T."]


def Duration(rng):
    return rng.choice(DURATIONS)


def Note(rng, state):
    # A bare G needs the plain mode (0), which a repeated passage may have changed by its replay.
    plain = state["mode"] == 0 and not state["repeat"]
    degrees = "0123456789ABCDEF" + ("G" if plain else "")
    prefix = rng.choice(["", "", "", "+", "-"])
    if prefix == "+":
        degrees = "0123456789ABCDEFG"
    elif prefix == "-":
        degrees = "0123456789ABCDEF"
    text = prefix + rng.choice(degrees)
    text += rng.choice(["", "", "", "#", "&", "%", "##", "&&", "#%", "%&"])
    return text + rng.choice(["", "", "", "", '"', "'", ",", ";"])


def Rest(rng):
    return "$" + rng.choice(["", "", '"', ",", ";"])


def Directive(rng, state):
    kind = rng.randrange(14)
    if kind == 0:
        return rng.choice("<>") + rng.choice(HEX[:8])
    if kind == 1:
        return "=" + "%02X" % rng.randrange(0x40, 0xC0)
    if kind == 2:
        digits = "".join(rng.choice(HEX) for _ in range(8))
        return "J" + rng.choice(LETTERS) + rng.choice("RSS") + digits + rng.choice(HEX[4:])
    if kind == 3:
        return "J" + rng.choice(LETTERS) + "T" + rng.choice(HEX)
    if kind == 4:
        return "K" + rng.choice("01234567") + rng.choice("#&")
    if kind == 5:
        return "L" + rng.choice(HEX)
    if kind == 6:
        return "N" + rng.choice("HQQI")
    if kind == 7:
        return "O" + rng.choice("0123")
    if kind == 8:
        return "U" + rng.choice(["", "+", "-"]) + rng.choice("01234567")
    if kind == 9:
        return "Y" + rng.choice(LETTERS)
    if kind == 10:
        return "Z" + rng.choice("0123456789")
    if kind == 11:
        return "ZZ" + "".join(rng.choice("LR") for _ in range(rng.randrange(0, 9))) + " "
    if kind == 12:
        mode = rng.randrange(3)
        state["mode"] = mode
        return "*@_"[mode]
    return "/ " + "".join(rng.choice("abc xyz 123") for _ in range(rng.randrange(0, 20))) + "\n"


def Voice(rng, state):
    # One voice's part of a bar: a duration, then notes, rests and now and then a directive.
    parts = ["V" + rng.choice(HEX), Duration(rng)]
    for _ in range(rng.randrange(1, 7)):
        roll = rng.random()
        if roll < 0.15:
            parts.append(Directive(rng, state))
        elif roll < 0.25:
            parts.append(Rest(rng))
        elif roll < 0.32:
            parts.append(Duration(rng))
        else:
            parts.append(Note(rng, state))
    return "".join(parts)


# Bytes the reader skips between symbols. A file read in text mode would turn CR LF into LF,
# stop at the byte 1A or lose the NUL; the score must reach the compiler byte for byte.
INVISIBLE = [" ", "\t", "\r\n", "\x1a", "\x00", "\xe9", "\xff \x80"]


def Separator(rng, state):
    # Every voice's part starts with V, so an invisible byte before it changes nothing.
    return rng.choice(INVISIBLE) if state["noisy"] else " "


def Bar(rng, state):
    state["repeat"] = rng.random() < 0.15
    text = ""
    for _ in range(rng.randrange(1, 5)):
        text += Separator(rng, state) + Voice(rng, state)
    if state["repeat"]:
        text = "(" + text + ")" + rng.choice("0123")
        state["repeat"] = False
    return text + " M" + rng.choice(["", "", str(rng.randrange(1, 99))]) + state["newline"]


def PatternStart(rng, state):
    # A new Pattern with a fresh id (or none), or a repeat of an earlier one.
    if state["ids"] and rng.random() < 0.3:
        return "R%02X\n" % rng.choice(state["ids"])
    if rng.random() < 0.3:
        return "P\n"
    state["next_id"] += 1
    state["ids"].append(state["next_id"])
    return "P%02X\n" % state["next_id"]


def Score(seed):
    rng = random.Random(seed)
    noisy = seed % 3 == 0
    state = {"mode": 0, "repeat": False, "ids": [], "next_id": 0, "noisy": noisy,
             "newline": "\r\n" if noisy else "\n"}
    lines = ["/ generated score, seed %d\n" % seed]
    for pattern in range(rng.randrange(1, 4)):
        if pattern > 0:
            lines.append(PatternStart(rng, state))
        lines += [Bar(rng, state) for _ in range(rng.randrange(2, 6))]
    # Every score ends with a sounding bar so that its Song is never empty.
    lines.append("V1 *Q 1 3 5 M\n")
    return "".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: generate_scores.py OUTPUT_DIR COUNT")
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for seed in range(1, int(sys.argv[2]) + 1):
        # latin-1 writes every character as the one byte of the same value.
        (folder / ("generated_%02d.trv" % seed)).write_bytes(Score(seed).encode("latin-1"))


if __name__ == "__main__":
    main()
