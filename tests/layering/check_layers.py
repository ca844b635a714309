#!/usr/bin/env python3
"""Checks that the folders of core/src and of server/src stand in layers.

A folder may include the headers of the folders below it, never of a folder that includes it,
directly or through others. The check reads every `#include "folder/..."` line, builds the graph
of folders, and fails on any cycle, printing it with one include line for each step, so that the
reader sees which include runs upward. When a lower folder needs a type of a higher one, the type
moves down to a folder both can see; the include never goes up.

Usage: check_layers.py [SOURCE_ROOT]   (the checkout; default: two folders above this script)
"""

import os
import re
import sys
from collections import defaultdict

TREES = ("core/src", "server/src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)


def include_graph(root, tree):
    """Folder -> {included folder: the first include line that reaches it} for one tree."""
    top = os.path.join(root, tree)
    folders = sorted(d for d in os.listdir(top) if os.path.isdir(os.path.join(top, d)))
    edges = {folder: {} for folder in folders}
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(top, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as file:
                    text = file.read()
                for match in INCLUDE.finditer(text):
                    target = match.group(1)
                    if target in edges and target != folder and target not in edges[folder]:
                        line = text.count("\n", 0, match.start()) + 1
                        quoted = match.group(0).strip()
                        shown = os.path.relpath(path, root)
                        edges[folder][target] = f"{shown}:{line}: {quoted}"
    return edges


def strongly_connected(edges):
    """Tarjan's algorithm over the folder graph; components in reverse topological order."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges[node]):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            components.append(sorted(component))

    sys.setrecursionlimit(max(1000, 4 * len(edges)))
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return components


def shortest_cycle(edges, members):
    """A shortest cycle through the first member, staying inside the component."""
    start = members[0]
    inside = set(members)
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for target in sorted(edges[node]):
            if target == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if target in inside and target not in previous:
                previous[target] = node
                queue.append(target)
    return [start, start]


def layers(edges):
    """Each folder's layer: 0 for a folder that includes no other, else one above its highest."""
    level = {}

    def of(node):
        if node not in level:
            level[node] = 1 + max((of(target) for target in edges[node]), default=-1)
        return level[node]

    for node in edges:
        of(node)
    return level


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    failed = False
    for tree in TREES:
        path = os.path.join(root, tree)
        if not os.path.isdir(path):
            print(f"{tree}: no such folder under {os.path.abspath(root)}")
            failed = True
            continue
        edges = include_graph(root, tree)
        cycles = [c for c in strongly_connected(edges) if len(c) > 1]
        for members in cycles:
            failed = True
            cycle = shortest_cycle(edges, members)
            print(f"{tree}: these folders include each other: {', '.join(members)}")
            print(f"  cycle: {' -> '.join(cycle)}")
            for source, target in zip(cycle, cycle[1:]):
                print(f"  {source} -> {target}: {edges[source][target]}")
        if not cycles:
            level = layers(edges)
            print(f"{tree}: {len(edges)} folders in {1 + max(level.values(), default=-1)} layers")
            for folder in sorted(edges, key=lambda f: (level[f], f)):
                below = ", ".join(sorted(edges[folder])) or "-"
                print(f"  {level[folder]:2d} {folder}: {below}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
