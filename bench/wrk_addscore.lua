-- wrk script for the leaderboard's addscore.php: posts distinct valid entries.
-- wrk's Lua has no MD5, so bench/leaderboard_load.sh writes the form bodies (with their hashes) to a
-- file, one a line; the path comes in the BODIES environment variable. Each wrk thread takes every
-- n-th line (n = thread count) from its own offset and cycles through them, so no two threads post
-- the same entry.

local path = "/fileadmin/Editors_English/18_vedaraviriv/addscore.php"
local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local threadCount = 0

function setup(thread)
  thread:set("threadId", threadCount)
  threadCount = threadCount + 1
end

function init(args)
  local bodiesFile = os.getenv("BODIES")
  local stride = tonumber(os.getenv("WRK_THREADS") or "1")
  bodies = {}
  local n = 0
  for line in io.lines(bodiesFile) do
    if n % stride == threadId then
      bodies[#bodies + 1] = line
    end
    n = n + 1
  end
  nextBody = 1
end

function request()
  local body = bodies[nextBody]
  nextBody = nextBody % #bodies + 1
  return wrk.format("POST", path, headers, body)
end
