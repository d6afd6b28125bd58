#!/usr/bin/env python3
"""Writes people.csv, the sample data set of the quickstart: 3000 made-up
people in five cities (the partitions). Deterministic: the same file on every
run, from a fixed linear congruential generator rather than a library's random
numbers, whose algorithm may change between versions.

    python3 examples/make_people.py > examples/people.csv
"""
import sys

CITIES = ["berlin", "lisbon", "oslo", "osaka", "lima"]
FIRST = ["Mia", "Noah", "Ana", "Liam", "Sofia", "Kenji", "Ingrid", "Mateo", "Yuki", "Lars",
         "Elena", "Tomas", "Aiko", "Rui", "Nora", "Diego", "Hana", "Erik", "Lucia", "Sven"]
LAST = ["Keller", "Silva", "Hansen", "Tanaka", "Rojas", "Weber", "Costa", "Berg", "Sato",
        "Quispe", "Fischer", "Santos", "Lund", "Ito", "Vargas", "Wolf"]
ROWS = 3000


class Lcg:
    """Numerical Recipes constants; plenty for sample data."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (1664525 * self.state + 1013904223) % 2**32
        return (self.state >> 8) % bound


def main():
    rng = Lcg(20240607)
    out = sys.stdout
    out.write("partition,rowKey,name,age,score,active\n")
    for i in range(ROWS):
        city = CITIES[i % len(CITIES)]
        name = FIRST[rng.next(len(FIRST))] + " " + LAST[rng.next(len(LAST))]
        age = 18 + rng.next(62)
        score = rng.next(1000) / 10
        active = "true" if rng.next(4) != 0 else "false"
        out.write(f"{city},u{i:04d},{name},{age},{score:.1f},{active}\n")


if __name__ == "__main__":
    main()
