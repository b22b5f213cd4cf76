-- wrk script for bench/run. Settings come from the environment:
--   BENCH_MODE         health | query | mixed
--   BENCH_KEY          API key, sent as "Authorization: Bearer"
--   BENCH_SQL          the query (GET /query?sql=...); in mixed mode "{key}" in it
--                      becomes a random whole number from 1 to BENCH_KEYS (10000)
--   BENCH_INSERT       mixed only: the command sent as a form body (POST /query);
--                      "{tag}" in it becomes BENCH_TAG followed by a text no other
--                      request of the run uses
--   BENCH_WRITE_EVERY  mixed only: one command in this many requests (default 5)
-- A reply counts as bad unless it has status 200 and the expected body start.
-- done() prints one line: "WRK requests=... seconds=... rps=... p50_us=... p99_us=... errors=...
-- inserts_sent=... inserts_ok=...". A command's success reply is the only success
-- reply whose data is empty, which is how inserts_ok counts them.

local mode = os.getenv("BENCH_MODE") or "health"
local key = os.getenv("BENCH_KEY") or ""
local query = os.getenv("BENCH_SQL") or "SELECT 1"
local insert = os.getenv("BENCH_INSERT") or ""
local keys = tonumber(os.getenv("BENCH_KEYS") or "10000")
local write_every = tonumber(os.getenv("BENCH_WRITE_EVERY") or "5")
local tag = os.getenv("BENCH_TAG") or ""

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
local command_ok = '{"status":"success","message":"Query successful","data":{}}'

local threads = {}

function setup(thread)
    thread:set("id", #threads)
    table.insert(threads, thread)
end

function init(args)
    bad = 0
    inserts_sent = 0
    inserts_ok = 0
    if mode == "mixed" then
        post_headers = {
            ["Authorization"] = "Bearer " .. key,
            ["Content-Type"] = "application/x-www-form-urlencoded",
        }
        get_headers = { ["Authorization"] = "Bearer " .. key }
        -- The statement around its placeholder, encoded once.
        insert_before, insert_after = insert:match("^(.-){tag}(.*)$")
        if not insert_before then insert_before, insert_after = insert, nil end
        insert_before, insert_after = urlencode(insert_before), insert_after and urlencode(insert_after)
        query_before, query_after = query:match("^(.-){key}(.*)$")
        if not query_before then query_before, query_after = query, nil end
        query_before, query_after = urlencode(query_before), query_after and urlencode(query_after)
        math.randomseed(os.time() * 1000 + (id or 0))
        turn = 0
    end
end

if mode == "mixed" then
    function request()
        turn = turn % write_every + 1
        if turn == 1 then
            inserts_sent = inserts_sent + 1
            local body = "sql=" .. insert_before
            if insert_after then body = body .. urlencode(tag) .. "w" .. id .. "-" .. inserts_sent .. insert_after end
            return wrk.format("POST", "/query", post_headers, body)
        end
        local path = "/query?sql=" .. query_before
        if query_after then path = path .. math.random(keys) .. query_after end
        return wrk.format("GET", path, get_headers)
    end
end

function response(status, headers, body)
    if status ~= 200 or body:sub(1, expected_length) ~= expected then
        bad = bad + 1
        if bad == 1 then io.stderr:write("bad reply (" .. status .. "): " .. body:sub(1, 200) .. "\n") end
    elseif body == command_ok then
        inserts_ok = inserts_ok + 1
    end
end

function done(summary, latency, requests)
    local bad_total, sent, ok = 0, 0, 0
    for _, thread in ipairs(threads) do
        bad_total = bad_total + (thread:get("bad") or 0)
        sent = sent + (thread:get("inserts_sent") or 0)
        ok = ok + (thread:get("inserts_ok") or 0)
    end
    local e = summary.errors
    -- Status errors are also bad replies; count them once.
    local errors = bad_total + e.connect + e.read + e.write + e.timeout
    local seconds = summary.duration / 1e6
    io.write(string.format("WRK requests=%d seconds=%.3f rps=%.1f p50_us=%d p99_us=%d errors=%d inserts_sent=%d inserts_ok=%d\n",
        summary.requests, seconds, summary.requests / seconds,
        latency:percentile(50), latency:percentile(99), errors, sent, ok))
end
