function Event.OnBeginConvert(p, m, j)
  for k, v in j do print(k, v) end
  local f = function() return %x % 2 end
  for k, v in next, j do end
end
