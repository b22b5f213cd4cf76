-- wrk script for bench/run. Settings come from the environment:
--   BENCH_MODE    health | query | mixed
--   BENCH_KEY     API key, sent as "Authorization: Bearer"
--   BENCH_SQL     the query (GET /query?sql=...)
--   BENCH_INSERT  mixed only: the command sent as a form body (POST /query),
--                 alternating with the query
-- A reply counts as bad unless it has status 200 and the expected body start.
-- done() prints one line: "WRK requests=... seconds=... rps=... p50_us=... p99_us=... errors=..."

local mode = os.getenv("BENCH_MODE") or "health"
local key = os.getenv("BENCH_KEY") or ""
local query = os.getenv("BENCH_SQL") or "SELECT 1"
local insert = os.getenv("BENCH_INSERT") or ""

local function urlencode(text)
    return (text:gsub("[^%w%-%._~]", function(c) return string.format("%%%02X", c:byte()) end))
end

local expected
if mode == "health" then
    wrk.method = "GET"
    wrk.path = "/health"
    expected = '{"alive": true}'
else
    wrk.method = "GET"
    wrk.path = "/query?sql=" .. urlencode(query)
    wrk.headers["Authorization"] = "Bearer " .. key
    expected = '{"status":"success"'
end
local expected_length = #expected

local threads = {}

function setup(thread)
    table.insert(threads, thread)
end

function init(args)
    bad = 0
    if mode == "mixed" then
        local headers = {
            ["Authorization"] = "Bearer " .. key,
            ["Content-Type"] = "application/x-www-form-urlencoded",
        }
        requests = {
            wrk.format("POST", "/query", headers, "sql=" .. urlencode(insert)),
            wrk.format("GET", "/query?sql=" .. urlencode(query), { ["Authorization"] = "Bearer " .. key }),
        }
        turn = 0
    end
end

if mode == "mixed" then
    function request()
        turn = turn % 2 + 1
        return requests[turn]
    end
end

function response(status, headers, body)
    if status ~= 200 or body:sub(1, expected_length) ~= expected then
        bad = bad + 1
        if bad == 1 then io.stderr:write("bad reply (" .. status .. "): " .. body:sub(1, 200) .. "\n") end
    end
end

function done(summary, latency, requests)
    local bad_total = 0
    for _, thread in ipairs(threads) do bad_total = bad_total + (thread:get("bad") or 0) end
    local e = summary.errors
    -- Status errors are also bad replies; count them once.
    local errors = bad_total + e.connect + e.read + e.write + e.timeout
    local seconds = summary.duration / 1e6
    io.write(string.format("WRK requests=%d seconds=%.3f rps=%.1f p50_us=%d p99_us=%d errors=%d\n",
        summary.requests, seconds, summary.requests / seconds,
        latency:percentile(50), latency:percentile(99), errors))
end
