-- Loads the host check's session in a new Ardour process (ardour7-lua) and
-- checks that the plug-in came back with its state: the same plug-in on the
-- track, MSMode's value, and MainOut's automation playing.
-- Arguments: session folder, session name, the plug-in's name.
local dir, name, plugin = arg[1], arg[2], arg[3]
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session(dir, name), "cannot load the session")
local t = Session:route_by_name("Check")
assert(not t:isnil(), "the track is gone")
local p = t:nth_plugin(1)
assert(not p:isnil() and not p:to_insert():isnil(), "the plug-in is gone")
assert(p:name() == plugin, "another processor in the plug-in's place: " .. p:name())
local _, _, ms = ARDOUR.LuaAPI.plugin_automation(p, 5)
local want = ms.lower + (ms.upper - ms.lower) * 2 / 9
local got = ARDOUR.LuaAPI.get_processor_param(p, 5, true)
print("MSMode " .. got)
assert(math.abs(got - want) < 1e-6, "MSMode is " .. got .. ", was " .. want)
local ac = p:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
assert(ac:automation_state() == ARDOUR.AutoState.Play, "MainOut's automation does not play")
assert(ac:alist():size() == 4, "MainOut's automation has " .. ac:alist():size() .. " points")
print("RELOADED")
