#!/usr/bin/env lua
local cache = {}
--[==[ a long
comment ]==]
vlm.on("game.load", function(ctx) cache = {} end)
vlm.on("vehicle.arrived", function(ev)
  cache[ev.slot] = (cache[ev.slot] or 0) + 1.5 / 2
  table.insert(cache, os.time())
  for k, v in pairs(vlm.storage) do vlm.log.info(k, v) end
  vlm.messages.show("arrived", ev.slot)
  local n = vlm.rules.get('economy.newgame.cash') // 10
  local s = string.pack("<i4l", n) .. [[
raw]] .. 'q\'s'
  vlm.commands.bank_open{}
  vlm.ui.message "hello"
end)
