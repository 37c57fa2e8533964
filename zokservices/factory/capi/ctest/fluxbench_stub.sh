#!/bin/sh
# Stand-in media tool of the flat-interface C program: the "media" files it is
# asked about hold the tool's XML answer themselves.
for a in "$@"; do
  case "$a" in
    /PATH=*) in="${a#/PATH=}" ;;
    /OUTPUTPATH=*) out="${a#/OUTPUTPATH=}" ;;
  esac
done
cp "$in" "$out"
