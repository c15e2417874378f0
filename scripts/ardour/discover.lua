-- The first look of the host check's Ardour at its plug-in folders: Ardour
-- notes each new plug-in (to be indexed by its scanner, which runs next) and
-- lists what it knows. Argument: a folder for a throwaway session.
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session(arg[1], "discover", 48000), "cannot create a session")
print("KNOWN " .. ARDOUR.LuaAPI.list_plugins():size() .. " plug-ins")
