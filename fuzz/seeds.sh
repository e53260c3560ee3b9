#!/usr/bin/env bash
# Writes the small seed corpora of the fuzz targets into the folder $1: the examples,
# a few hand-made texts of each notation and the framed messages of a short session.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
mkdir -p "$out"/{kelv,json,lsp}

n=0
kelv() { n=$((n + 1)); printf '%s' "$1" >"$out/kelv/seed$n"; }
for file in "$root"/examples/*.kelv; do cp "$file" "$out/kelv/"; done
kelv '{name,age@int}:(Alice,30)'
kelv '[{name,age@int,tags@[str],home@{city,zip@int}}]:(Bob,25,[a,b],(Paris,75000)),(Eve,,[],())'
kelv '[1,2,3]'
kelv '/* c */ [{a@float,b@bool}]: (1.5, true), /* d */ (-2e3, false)'
kelv '{a@[{b,c@[[int]]}]}:([(x,[[1,2],[3]])])'
kelv '"quoted, string" , a\ b\, c'
kelv $'1\n2\n(a)(b)'
kelv '{a@'
kelv '(("unterminated'
kelv '{é, b c}:(1,2,3)'

n=0
json() { n=$((n + 1)); printf '%s' "$1" >"$out/json/seed$n"; }
json '{"name":"Alice","age":30,"tags":["a","b"],"home":{"city":"Paris"}}'
json '[{"a":1,"b":2.5},{"a":null,"b":true},{"a":-0,"c":"x"}]'
json '[1,2,[3,[4]],"\u00e9\ud83d\ude00",1e400,18446744073709551616]'
json '{"a":{"b":{"c":[]}},"":{}}'
json '"just a string"'
# Records whose keys hold escapes: long texts predict each record's keys from the last.
json '[{"x\"y":1,"a\\b":[{"\u0041":0}]},{"x\"y":2,"a\\b":[{"A":1}]},{"x"y":3}]'

frame() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
session() {
  local text="$1"
  frame '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{}}'
  frame '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"u","text":"'"$text"'"}}}'
  for method in hover completion cursorInfo; do
    [ "$method" = cursorInfo ] && name=kelv/cursorInfo || name="textDocument/$method"
    frame '{"jsonrpc":"2.0","id":1,"method":"'"$name"'","params":{"textDocument":{"uri":"u"},"position":{"line":0,"character":12}}}'
  done
  for method in formatting semanticTokens/full inlayHint; do
    frame '{"jsonrpc":"2.0","id":2,"method":"textDocument/'"$method"'","params":{"textDocument":{"uri":"u"}}}'
  done
  for command in kelv.compress kelv.toJSON; do
    frame '{"jsonrpc":"2.0","id":3,"method":"workspace/executeCommand","params":{"command":"'$command'","arguments":["u"]}}'
  done
  frame '{"jsonrpc":"2.0","id":4,"method":"workspace/executeCommand","params":{"command":"kelv.fromJSON","arguments":["{\"a\":1}"]}}'
  frame '{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"u"},"contentChanges":[{"text":"[1,2"}]}}'
  frame '{"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"u"}}}'
  frame '{"jsonrpc":"2.0","id":5,"method":"shutdown"}'
}
{ printf '\0'; session '{name,age@int}:(Alice,30)'; } >"$out/lsp/seed1"
{ printf '\7'; session '[{a@[int],b@{c}}]:([1,2],(x)),([],())'; } >"$out/lsp/seed2"
