-- Builds the host check's session in Ardour (ardour7-lua): a stereo track
-- with Ardour's noise generator feeding the plug-in, a value of ours on the
-- MSMode list parameter, and automation of MainOut (0 dB for two seconds,
-- then its bottom, -48 dB); then saves the session.
-- Arguments: session folder, session name, plug-in type (VST3, LXVST, LV2),
-- the plug-in's name, its vendor.
local dir, name, kind, plugin, vendor = arg[1], arg[2], arg[3], arg[4], arg[5]
local ptype = ARDOUR.PluginType[kind]
assert(ptype, "unknown plug-in type " .. tostring(kind))

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session(dir, name, 48000), "cannot create the session")

-- Ardour's plug-in list (from its scan) names the plug-in and its vendor.
local listed = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ptype and p.name == plugin then
    print("LISTED " .. p.name .. " by " .. p.creator)
    listed = p.creator == vendor
  end
end
assert(listed, "Ardour does not list " .. plugin .. " by " .. vendor)

local tracks = Session:new_audio_track(2, 2, nil, 1, "Check", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local t = tracks:front()
local noise = ARDOUR.LuaAPI.new_plugin(Session, "ACE Noise", ARDOUR.PluginType.Lua, "")
assert(not noise:isnil(), "no noise generator")
assert(t:add_processor_by_index(noise, 0, nil, true) == 0)
local p = ARDOUR.LuaAPI.new_plugin(Session, plugin, ptype, "")
assert(not p:isnil(), "Ardour cannot make " .. plugin)
assert(t:add_processor_by_index(p, 1, nil, true) == 0, "the plug-in does not fit the stereo track")
assert(p:to_insert():plugin(0):get_info().n_inputs:n_audio() == 2, "not a stereo plug-in")

-- MSMode (index 5) to its third item, whatever the format's value range.
local _, _, ms = ARDOUR.LuaAPI.plugin_automation(p, 5)
local want = ms.lower + (ms.upper - ms.lower) * 2 / 9
assert(ARDOUR.LuaAPI.set_processor_param(p, 5, want))
print("SET MSMode " .. want)

-- MainOut (index 0): its middle (0 dB) until two seconds, then its bottom.
local al, cl, out = ARDOUR.LuaAPI.plugin_automation(p, 0)
local mid = out.lower + (out.upper - out.lower) / 2
local sr = Session:nominal_sample_rate()
cl:add(Temporal.timepos_t(0), mid, false, true)
cl:add(Temporal.timepos_t(2 * sr), mid, false, true)
cl:add(Temporal.timepos_t(2 * sr + 64), out.lower, false, true)
cl:add(Temporal.timepos_t(4 * sr), out.lower, false, true)
local ac = p:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
ac:set_automation_state(ARDOUR.AutoState.Play)

assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
print("SAVED")
