-- wrk script of the soak test (bench/soak.py): posts the bodies of bodies.txt, one JSON body a
-- line, every second request the first of them (the lyrics) and the others in turn, and checks
-- every reply against the set of replies that the bodies got one at a time (replies.txt).
--
--   wrk -t4 -c64 -d300s -s bench/soak.lua http://127.0.0.1:PORT/convert -- DIR
--
-- Prints one line "SOAK requests duration_us p50_us p99_us errors right wrong other_status"
-- and writes the first wrong reply, if any, to DIR/wrong.txt.

local threads = {}

function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

local requests = {}
local expected = {}
local cursor = 0
local sent = 0
right, wrong, other_status = 0, 0, 0
first_wrong = nil

function init(args)
  soak_dir = args[1]
  local headers = {["Content-Type"] = "application/json"}
  for body in io.lines(soak_dir .. "/bodies.txt") do
    table.insert(requests, wrk.format("POST", nil, headers, body))
  end
  for reply in io.lines(soak_dir .. "/replies.txt") do
    expected[reply] = true
  end
  -- Threads start at different places in the corpus.
  cursor = (id * 997) % (#requests - 1)
end

function request()
  sent = sent + 1
  if sent % 2 == 0 then
    return requests[1]
  end
  cursor = cursor % (#requests - 1) + 1
  return requests[cursor + 1]
end

function response(status, headers, body)
  if status ~= 200 then
    other_status = other_status + 1
  elseif expected[body] then
    right = right + 1
  else
    wrong = wrong + 1
    if first_wrong == nil then
      first_wrong = body
    end
  end
end

function done(summary, latency, requests)
  local totals = {right = 0, wrong = 0, other_status = 0}
  for _, thread in ipairs(threads) do
    for name, _ in pairs(totals) do
      totals[name] = totals[name] + thread:get(name)
    end
    local sample = thread:get("first_wrong")
    if sample ~= nil then
      local file = io.open(thread:get("soak_dir") .. "/wrong.txt", "w")
      file:write(sample)
      file:close()
    end
  end
  local errors = summary.errors
  io.write(string.format("SOAK %d %d %d %d %d %d %d %d\n", summary.requests, summary.duration,
      latency:percentile(50), latency:percentile(99),
      errors.connect + errors.read + errors.write + errors.timeout,
      totals.right, totals.wrong, totals.other_status))
end
