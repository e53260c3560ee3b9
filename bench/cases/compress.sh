#!/usr/bin/env bash
# --compress over every generated document.
source "$(dirname "$0")/../lib.sh"
bench_mode --compress
