"""The command line the tree's source checks share: --source names the tree;
each problem is printed on its own line, and the exit status is 1 when there
is one, else the pass line is printed and the status is 0."""

import argparse


def run(description, check, passed):
    parser = argparse.ArgumentParser(description=description.splitlines()[0])
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    problems = check(args.source)
    for p in problems:
        print(p)
    if problems:
        return 1
    print(passed)
    return 0
