#!/usr/bin/lua
-- [[ comment ]]
s = [==[ for k, v in t do ]==] .. "for a, b in c do" .. '%q'
for k, v in {a = 1, b = {2, 3}} do end
