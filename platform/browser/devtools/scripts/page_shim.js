// The page script put into every new document (page_shim.h). It is a function of what the
// backend hands it, as JSON arguments: the name of the run's binding, the mark of the console
// call that names the delivering function, and the longest call a renderer takes.
(function (BINDING, MARK, MAX_CALL) {
  'use strict';
  // The built-ins this script works with, taken now, before any script of the page has run: a
  // page may change or replace whatever its own world holds (an old script library gives arrays
  // a toJSON of its own, another replaces JSON.stringify, Function.prototype.call or the methods
  // of XMLHttpRequest, or puts getters and setters on Object.prototype), and none of that may
  // reach what this script sends or hands back. Past this point the script calls no method of a
  // value's prototype and reads no member that its value does not have itself: its own records
  // and lists have no prototype at all, and the built-ins are called through the functions
  // taken here. Values handed to the page are made the same way and given the ordinary
  // prototypes only once they are complete.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var apply = Reflect.apply, construct = Reflect.construct;
  var create = Object.create, keysOf = Object.keys, setPrototypeOf = Object.setPrototypeOf;
  var defineProperty = Object.defineProperty, describe = Object.getOwnPropertyDescriptor;
  var hasOwn = uncurry(Object.prototype.hasOwnProperty);
  var isEnumerable = uncurry(Object.prototype.propertyIsEnumerable);
  var ObjectPrototype = Object.prototype, ArrayPrototype = Array.prototype;
  var isArray = Array.isArray, sliceOf = uncurry(Array.prototype.slice);
  var stringify = JSON.stringify, parse = JSON.parse;
  var OwnString = String, OwnNumber = Number, OwnError = Error, OwnTypeError = TypeError;
  var isFiniteNumber = Number.isFinite, isInteger = Number.isInteger, round = Math.round;
  var textSlice = uncurry(String.prototype.slice), textIndexOf = uncurry(String.prototype.indexOf);
  var lowerCase = uncurry(String.prototype.toLowerCase);
  var OwnMap = Map, mapGet = uncurry(Map.prototype.get), mapSet = uncurry(Map.prototype.set);
  var mapHas = uncurry(Map.prototype.has), mapDelete = uncurry(Map.prototype.delete);
  var mapClear = uncurry(Map.prototype.clear), mapEach = uncurry(Map.prototype.forEach);
  var mapValues = uncurry(Map.prototype.values);
  var mapNext = uncurry(Object.getPrototypeOf(new Map().values()).next);
  var OwnWeakMap = WeakMap, weakGet = uncurry(WeakMap.prototype.get);
  var weakSet = uncurry(WeakMap.prototype.set), weakDelete = uncurry(WeakMap.prototype.delete);
  var rejected = Promise.reject.bind(Promise);
  var later = setTimeout, unlater = clearTimeout;
  var logError = console.error.bind(console);
  // The browser's own accessor of a member (undefined for a value that has none).
  function getter(type, name) {
    var d = type && describe(type.prototype, name), get = d && d.get;
    return function (o) {
      try { return get ? apply(get, o, []) : undefined; } catch (e) { return undefined; }
    };
  }
  // A record or a list of this script's own: nothing of a prototype is read or written through it.
  function record() { return create(null); }
  function list() { return setPrototypeOf([], null); }
  function push(l, v) { l[l.length] = v; }
  function keep(l, wanted) {
    var out = list();
    for (var i = 0; i < l.length; ++i) if (wanted(l[i])) push(out, l[i]);
    return out;
  }
  function entries(map) {
    var out = list();
    mapEach(map, function (v, k) { push(out, [k, v]); });
    return out;
  }
  // The binding is the backend's, not the page's: it leaves the global object at once, in
  // every document. The backend checks each call for the document it came from.
  var binding = null;
  try {
    if (typeof window[BINDING] === 'function') binding = window[BINDING];
    delete window[BINDING];
  } catch (e) {
    // The protocol adds its bindings as properties that can be deleted; should one ever stay,
    // the backend still checks every call for its document, and the log says so once.
    logError('page script: the binding stays on the window: ' + e);
  }
  // Callbacks reach the document through a function of this script that no page script can
  // name: it is kept in this closure only, and the backend gets hold of it through the
  // protocol's report of one console call made here, marked with the run's own mark, before any
  // script of the page runs (the backend takes the first one of each document only): MARK.
  // Full screen belongs to the program's window, not to a document: every request of any
  // document is refused.
  try {
    ['requestFullscreen', 'webkitRequestFullscreen', 'webkitRequestFullScreen'].forEach(function (n) {
      if (typeof Element.prototype[n] !== 'function') return;
      Object.defineProperty(Element.prototype, n, {value: function () {
        return rejected(new OwnTypeError('Full screen is not available'));
      }, writable: false, configurable: false});
    });
  } catch (e) {
    // The program's window keeps its size either way; the log says a request may now reach
    // the browser.
    logError('page script: full screen requests are not refused: ' + e);
  }
  if (!MARK || String(location.href).indexOf('http://webapps/') !== 0) return;
  var CALL = 'http://webapps/__tav_native__/call';
  var INPUT = 'http://webapps/__tav_native__/input';
  var TAG = '\u0001';
  var nonce = Math.random().toString(36).slice(2) + Date.now().toString(36) + Math.random().toString(36).slice(2);
  var fns = new OwnMap(), fnIds = new OwnWeakMap(), nextId = 1;
  function tagged(kind) { var o = record(); o[TAG] = kind; return o; }
  function enc(v, d) {
    if (d > 64) return null;
    if (v === undefined) return tagged('u');
    if (v === null || typeof v === 'boolean' || typeof v === 'string') return v;
    if (typeof v === 'number') return isFiniteNumber(v) ? v : null;
    if (typeof v === 'function') {
      var id = weakGet(fnIds, v);
      if (!id) { id = nextId++; weakSet(fnIds, v, id); mapSet(fns, id, v); }
      var f = tagged('f'); f.id = id; return f;
    }
    if (isArray(v)) {
      // A hole goes as null, as it always has.
      var a = list(), n = v.length;
      for (var i = 0; i < n; ++i) a[i] = i in v ? enc(v[i], d + 1) : null;
      return a;
    }
    if (typeof v === 'object') {
      var r = record(), keys = keysOf(v);
      for (var j = 0; j < keys.length; ++j) r[keys[j]] = enc(v[keys[j]], d + 1);
      return r;
    }
    return null;
  }
  // A value for the page, from what the backend handed over: its lists and objects are the
  // page's ordinary arrays and objects, with the members the backend gave and no others.
  function dec(v) {
    if (v === null || typeof v !== 'object') return v;
    var r, i;
    if (isArray(v)) {
      r = list();
      for (i = 0; i < v.length; ++i) r[i] = dec(v[i]);
      return setPrototypeOf(r, ArrayPrototype);
    }
    if (hasOwn(v, TAG)) {
      if (v[TAG] === 'u') return undefined;
      if (v[TAG] === 'f') return hasOwn(v, 'id') ? mapGet(fns, v.id) : undefined;
    }
    r = record();
    var keys = keysOf(v);
    for (i = 0; i < keys.length; ++i) r[keys[i]] = dec(v[keys[i]]);
    return setPrototypeOf(r, ObjectPrototype);
  }
  // Number 0 is no page function: it tells that the renderer side ended (code, text, browser id,
  // whether another takes its place); number -1 that a call that waits for no answer could not
  // be made (its number).
  function deliver(id, args) {
    var f = mapGet(fns, id), given = dec(args), items = isArray(given) ? given : [];
    if (id === 0) { if (awaiting) lost(items[0], items[1], items[2], items[3] === true); return; }
    if (id === -1) { if (refusable) refused(items[0]); return; }
    if (typeof f !== 'function') return;
    // The final status of lasting work ends what native code keeps for it (before the
    // callback runs: one that asks again at once keeps the new request).
    lasting = keep(lasting, function (w) { return !(w.f === f && ends(w, items)); });
    // A message callback's answer names its callback id first: it answers the oldest message
    // sent to that callback, and the callback waits no more once none is left.
    if (typeof items[0] === 'string' && mapGet(callbacks, items[0]) === f) {
      answered(items[0]);
      if (mapGet(awaiting, items[0]) === f && !waitsAgain(items[0])) mapDelete(awaiting, items[0]);
    }
    apply(f, null, items);
  }
  console.debug(MARK, deliver);
  MARK = '';
  function forget(f) {
    var id = weakGet(fnIds, f);
    if (id) { mapDelete(fns, id); weakDelete(fnIds, f); }
  }
  // Calls that do not wait, numbered in the document. The ones sent lately also travel with the
  // next synchronous call, so that native code runs every call in the page's order whichever
  // road is faster; the backend runs each number once. They are let go no sooner than the task
  // after the one that sent them: a while later (a timer for each call cost Chromium more than
  // the rest of the call's road in this process), at the next task when many wait, and at once
  // when native code tells it has run them: it runs them in their order, so the answer to a
  // query tells that the query's call and every call before it have run.
  var asyncSeq = 0, outbox = list(), outboxTimer = 0, outboxSoon = false, finished = list();
  // How many ends of the renderer side this document has heard of: each call names it, and a
  // renderer side started again runs none made before the page heard that its predecessor
  // ended (they were that one's; lost() sends the queries again and fails what else waits).
  var epoch = 0;
  var OUTBOX_WAIT = 10, OUTBOX_MANY = 16;
  // A call whose text is longer than this reaches no renderer (each character is a byte at
  // least): it is not sent, and fails as a call that native code refused: MAX_CALL.
  function letGo() { outboxTimer = 0; outboxSoon = false; outbox = list(); }
  // A document that is being left (its pagehide and unload handlers run) reaches native code by
  // keepalive requests only: Chromium reports no more of its binding calls and makes none of its
  // synchronous requests. Its calls go in batches of a few kilobytes as they are made, and what
  // is left at the end of each of its tasks, as long as they fit in what Chromium lets such
  // requests carry together: a document the browser ends before its handler is done has sent
  // what it made until then. The names of the calls that do not fit, and of the synchronous
  // calls it made, go with the batch at the end of the task, and the program logs them.
  var LEAVE = 'http://webapps/__tav_native__/leave', LEAVE_BUDGET = 60 * 1024, LEAVE_LOST = 40;
  var LEAVE_BATCH = 8 * 1024;
  var leaving = false, leaveBatch = list(), leaveBatchSize = 0, leaveQueued = false, leaveUsed = 0;
  var leaveLost = list(), leaveLostCount = 0;
  var encoder = new TextEncoder(), encode = uncurry(TextEncoder.prototype.encode);
  var byteLengthOf = getter({prototype: Object.getPrototypeOf(Uint8Array.prototype)}, 'byteLength');
  var keepalive = window.fetch, soon = window.queueMicrotask;
  var promiseThen = uncurry(Promise.prototype.then);
  var persistedOf = getter(window.PageTransitionEvent, 'persisted');
  addEventListener('pagehide', function () { leaving = true; }, true);
  addEventListener('pageshow', function (e) { if (persistedOf(e)) { leaving = false; leaveUsed = 0; } }, true);
  function joined(l) {
    var out = '';
    for (var i = 0; i < l.length; ++i) out += (i ? ',' : '') + l[i];
    return out;
  }
  // Sends the calls gathered so far, and with the task's last batch (`last`) the names of those
  // that could not go.
  function sendLeave(last) {
    var calls = leaveBatch, lost = last ? leaveLost : list(), count = last ? leaveLostCount : 0;
    if (!calls.length && !count) return;
    leaveBatch = list(); leaveBatchSize = 0;
    if (last) { leaveLost = list(); leaveLostCount = 0; }
    var body = '{"nonce":' + stringify(nonce) + ',"calls":[' + joined(calls) + '],"lost":' +
               stringify(lost) + ',"lostCount":' + count + '}';
    try {
      promiseThen(apply(keepalive, window, [LEAVE, {__proto__: null, method: 'POST', keepalive: true, body: body,
                                                    headers: {__proto__: null, 'Content-Type': 'text/plain;charset=UTF-8'}}]),
                  null, function () {});
    } catch (e) {}
  }
  function flushLeave() { leaveQueued = false; sendLeave(true); }
  function leaveSoon() {
    if (leaveQueued) return;
    leaveQueued = true;
    apply(soon, window, [flushLeave]);
  }
  function leaveLose(path) {
    leaveSoon();
    ++leaveLostCount;
    var name = textSlice(OwnString(path), 0, 64);
    if (leaveLost.length >= LEAVE_LOST) return;
    for (var i = 0; i < leaveLost.length; ++i) if (leaveLost[i] === name) return;
    push(leaveLost, name);
  }
  function leaveSend(text, path) {
    var size = byteLengthOf(encode(encoder, text)) + 1;
    if (leaveUsed + size > LEAVE_BUDGET) { leaveLose(path); return; }
    leaveSoon();
    leaveUsed += size + (leaveBatch.length ? 0 : 256);
    push(leaveBatch, text);
    leaveBatchSize += size;
    if (leaveBatchSize >= LEAVE_BATCH) sendLeave(false);
  }
  function ran(seq) {
    if (outbox.length && outbox[0].seq <= seq) outbox = keep(outbox, function (m) { return m.seq > seq; });
  }
  function send(call) {
    // The mark and the number first: native code that cannot take the whole call (too large)
    // reads them from the start of its text.
    var message = {__proto__: null, op: 'async', nonce: nonce, seq: ++asyncSeq, epoch: epoch};
    var keys = keysOf(call);
    for (var i = 0; i < keys.length; ++i) message[keys[i]] = call[keys[i]];
    if (finished.length) { message.done = finished; finished = list(); }
    var text = stringify(message);
    if (text.length > MAX_CALL) {
      if (message.done) {
        var back = message.done;
        for (var j = 0; j < finished.length; ++j) push(back, finished[j]);
        finished = back;
      }
      var seq = message.seq;
      later(function () { refused(seq); }, 0);
      return seq;
    }
    if (leaving) { leaveSend(text, message.path); return message.seq; }
    push(outbox, message);
    if (outbox.length > OUTBOX_MANY && !outboxSoon) {
      unlater(outboxTimer);
      outboxTimer = later(letGo, 0);
      outboxSoon = true;
    } else if (!outboxTimer) {
      outboxTimer = later(letGo, OUTBOX_WAIT);
    }
    binding(text);
    return message.seq;
  }
  // Calls that wait for an answer, by call number, until it comes (queries, and messages to a
  // callback of the page): a call that native code cannot make or run (too large for any road,
  // say) is refused by its number, and its callback hears the failure it knows instead of
  // nothing. A query fails as one that no handler takes; a message's callback gets
  // [false, text], and a recording handed over by "JsExt.SaveAudio" or "JsExt.StSaveAudio" the
  // empty name that tells nothing was saved. The call itself never runs afterwards: it leaves
  // the calls that travel with the next synchronous one.
  var refusable = new OwnMap();
  var REFUSED_QUERY = 'The query has been canceled', REFUSED_MESSAGE = '\u6d88\u606f\u65e0\u6cd5\u9001\u8fbe';
  function savesAudio(name) {
    var n = typeof name === 'string' ? name : '';
    var hash = textIndexOf(n, '#');
    if (hash >= 0) n = textSlice(n, 0, hash);
    return n === 'JsExt.SaveAudio' || n === 'JsExt.StSaveAudio';
  }
  function refused(seq) {
    outbox = keep(outbox, function (m) { return m.seq !== seq; });
    var w = mapGet(refusable, seq);
    if (!w) return;
    mapDelete(refusable, seq);
    if (w.query) { w.query.refuse(-1, REFUSED_QUERY); return; }
    if (mapGet(callbacks, w.name) !== w.f) return;
    if (mapGet(awaiting, w.name) === w.f && !waitsAgain(w.name)) mapDelete(awaiting, w.name);
    w.f(w.name, savesAudio(w.name) ? [''] : [false, REFUSED_MESSAGE]);
  }
  function waitsAgain(name) {
    var again = false;
    mapEach(refusable, function (w) { again = again || w.name === name; });
    return again;
  }
  // The answer to a message came: the oldest message to that callback is answered.
  function answered(name) {
    var oldest = null;
    mapEach(refusable, function (w, seq) { if (oldest === null && w.name === name) oldest = seq; });
    if (oldest !== null) mapDelete(refusable, oldest);
  }
  // The road of large calls: the loopback server of the process that runs them, when native
  // code names one (the first call, and input reports, go through the browser). A cross-origin
  // request costs Chromium more per call than an intercepted one but moves its body far faster,
  // so calls of a few kilobytes and more take it and smaller ones stay intercepted.
  // A renderer started again knows the document's mark only once a call of the document has
  // come through the browser: until then every call goes that way.
  var road = null, DIRECT_FROM = 4096, rejoin = false;
  var OwnRequest = XMLHttpRequest, RequestPrototype = XMLHttpRequest.prototype;
  var openRequest = uncurry(RequestPrototype.open), sendRequest = uncurry(RequestPrototype.send);
  var setRequestHeader = uncurry(RequestPrototype.setRequestHeader);
  var statusOf = getter(OwnRequest, 'status'), responseOf = getter(OwnRequest, 'responseText');
  function post(body, address) {
    var withOutbox = !address && outbox.length > 0;
    var x = postOnce(body, address, withOutbox);
    // The calls that travel with it may make it too large for its road, or unreadable: they
    // went by their own road as well, and this call is made without them. 0: the road closed
    // the connection while the body was still on its way.
    if (withOutbox && (x.status === 0 || x.status === 400 || x.status === 413)) {
      unlater(outboxTimer);
      letGo();
      withOutbox = false;
      x = postOnce(body, address, false);
    }
    if (x.status !== 200) throw new OwnError('native call failed (' + x.status + ')');
    if (!address && !x.direct) rejoin = false;
    if (withOutbox) outbox = list();
    var answer = parse(x.responseText);
    return answer !== null && typeof answer === 'object' ? answer : record();
  }
  function postOnce(body, address, withOutbox) {
    if (withOutbox) body.outbox = outbox; else delete body.outbox;
    var text = stringify(body);
    var direct = !address && road !== null && !rejoin && text.length >= DIRECT_FROM;
    if (direct) {
      text = road.secret + '{"b":' + stringify(road.b) + ',"f":' + stringify(road.f) + ',"mark":' +
             stringify(road.mark) + ',' + textSlice(text, 1);
    }
    var x = construct(OwnRequest, []);
    openRequest(x, 'POST', direct ? road.url : address || CALL, false);
    setRequestHeader(x, 'Content-Type', 'text/plain;charset=UTF-8');
    // A request that fails on its way answers status 0, on which post() acts (it throws, or
    // makes the call again without what travelled with it): nothing is lost here.
    try { sendRequest(x, text); } catch (e) { return {__proto__: null, status: 0, direct: direct}; }
    return {__proto__: null, status: statusOf(x), responseText: responseOf(x), direct: direct};
  }
  // What of an answer is its own: a member the answer does not have is not looked for further.
  function own(o, k) { return o !== null && typeof o === 'object' && hasOwn(o, k) ? o[k] : undefined; }
  var hello;
  try { hello = post({__proto__: null, op: 'hello', nonce: nonce, url: OwnString(location.href)}); } catch (e) { logError('native bridge unavailable: ' + e); return; }
  var offered = own(hello, 'road');
  if (typeof own(offered, 'url') === 'string' && typeof own(offered, 'secret') === 'string') {
    road = {__proto__: null, url: offered.url, secret: offered.secret, b: own(offered, 'b'),
            f: own(offered, 'f'), mark: own(offered, 'mark')};
  }
  // Queries by handle: the handle is the number of the call that first sent the query, and
  // native code keeps the query's id under the number of the call that sent it last (q.seq)
  // until the query has finished. Each query carries a key of its own (the document's mark and
  // its handle): sent again to a renderer started anew, it is the same query to the browser.
  var queries = new OwnMap();
  function finish(handle, cancelled) {
    var q = mapGet(queries, handle);
    if (!q) return;
    mapDelete(queries, handle);
    mapDelete(refusable, q.seq);
    if (!cancelled) push(finished, q.seq);
    forget(q.ok);
    forget(q.fail);
  }
  // With each query goes the handle of the oldest query that may still be sent again (one that
  // answers once and has had no answer): the queries of the document with a lower handle are
  // settled, and the browser lets go of what it keeps for them.
  function settledBelow() {
    // The first is the oldest: the handles grow, and a query sent again keeps its place.
    for (var it = mapValues(queries), step = mapNext(it); !step.done; step = mapNext(it))
      if (step.value.once) return step.value.handle;
    return asyncSeq + 1;
  }
  function sendQuery(q) {
    mapDelete(refusable, q.seq);
    q.seq = send({__proto__: null, path: 'tavQuery', keep: true, key: q.key, settled: settledBelow(), args: q.args});
    mapSet(refusable, q.seq, {__proto__: null, query: q});
  }
  function invalid(what) { return new OwnError('Invalid arguments; ' + what); }
  function query(arg) {
    if (arguments.length !== 1 || arg === null || typeof arg !== 'object' || isArray(arg))
      throw invalid('expecting a single object');
    function member(k) { return isEnumerable(arg, k) ? arg[k] : undefined; }
    var request = member('request'), onSuccess = member('onSuccess'), onFailure = member('onFailure');
    var persistent = member('persistent'), parameters = member('parameters');
    if (typeof request !== 'string') throw invalid("object member 'request' is required and must have type string");
    if (onSuccess !== undefined && typeof onSuccess !== 'function')
      throw invalid("object member 'onSuccess' must have type function");
    if (onFailure !== undefined && typeof onFailure !== 'function')
      throw invalid("object member 'onFailure' must have type function");
    if (persistent !== undefined && typeof persistent !== 'boolean')
      throw invalid("object member 'persistent' must have type boolean");
    if (parameters !== undefined && typeof parameters !== 'string')
      throw invalid("object member 'parameters' must have type string");
    // One answer per query, none after its cancel or its end, whatever comes late.
    var q = record(), handle = 0;
    q.ok = function (response) {
      ran(q.seq);
      if (mapGet(queries, handle) !== q) return;
      if (persistent !== true) finish(handle, false);
      if (onSuccess) onSuccess(response);
    };
    q.fail = function (code, message) {
      ran(q.seq);
      q.refuse(code, message);
    };
    q.refuse = function (code, message) {
      if (mapGet(queries, handle) !== q) return;
      finish(handle, false);
      if (onFailure) onFailure(code, message);
    };
    var options = {__proto__: null, request: request, onSuccess: q.ok, onFailure: q.fail};
    if (persistent !== undefined) options.persistent = persistent;
    if (parameters !== undefined) options.parameters = parameters;
    handle = asyncSeq + 1;
    q.handle = q.seq = handle;
    q.once = persistent !== true;
    q.key = nonce + '.' + handle;
    var wrapped = list();
    push(wrapped, options);
    q.args = enc(wrapped, 0);
    mapSet(queries, handle, q);
    sendQuery(q);
    return handle;
  }
  function cancel(handle) {
    if (arguments.length !== 1 || !isInteger(handle) || handle < -2147483648 || handle > 2147483647)
      throw invalid('expecting a single integer');
    var q = mapGet(queries, handle);
    if (!q) return false;
    finish(handle, true);
    var ref = tagged('r');
    ref.seq = q.seq;
    var args = list();
    push(args, ref);
    send({__proto__: null, path: 'tavQueryCancel', args: args});
    return true;
  }
  // The page's message callbacks by id (app.setMessageCallback), and those whose message has
  // gone out and whose answer has not come: a renderer that dies takes its registry with it,
  // and the waiting ones then hear a failure instead of nothing.
  var callbacks = new OwnMap(), awaiting = new OwnMap();
  // Lasting work, whose callback native code keeps until the work's final status ("TAV_OK" or
  // "TAV_ERROR"): package downloads and recording uploads run in the browser process, a
  // recording in the renderer itself, and either way the answers reach the page only through the
  // renderer that kept the callback. Per kind: the name of its answers, where an answer holds
  // the status, the key of the work (from the call's arguments and the callback id native code
  // answered) and where an answer holds it, and the failure its callback hears when the renderer
  // ends (browser: the page's browser id; text: why).
  function isFinal(status) { return status === 'TAV_OK' || status === 'TAV_ERROR'; }
  function textId(r) { return typeof r === 'string' ? r : ''; }
  var DOWNLOAD = {__proto__: null, name: 'JsExt.UzfDownload', status: 2, at: [0, 1],
    handle: function (r) { return isArray(r) && r[0] ? r[0] : ''; },
    key: function (args) { return [OwnNumber(args[0]) | 0, OwnNumber(args[1]) | 0]; },
    failure: function (w, browser, text) { return [w.key[0], w.key[1], 'TAV_ERROR', text]; }};
  // An upload's failure carries no text: [upload id, file name, rate 0, "TAV_ERROR"].
  var UPLOAD = {__proto__: null, name: 'JsExt.WavUpload', status: 3, at: [0, 1], handle: textId,
    key: function (args) { return [args[0], args[1]]; },
    failure: function (w) { return [w.key[0], w.key[1], 0, 'TAV_ERROR']; }};
  // A recording's failure: status, callback id, browser id, level 0, no file, the error text,
  // sample rate 0.
  var RECORDING = {__proto__: null, name: 'JsExt.Recording', status: 0, at: [1], handle: textId,
    key: function (args, handle) { return [handle]; },
    failure: function (w, browser, text) { return ['TAV_ERROR', w.handle, browser, 0, '', text, 0]; }};
  // The kinds of lasting work by the role the native side's table of functions gives.
  var LASTING = {__proto__: null, download: DOWNLOAD, upload: UPLOAD, recording: RECORDING};
  var lasting = list();  // {f, kind, key, handle: the callback id native code answered}
  function ends(w, items) {
    var a = items[1], kind = w.kind;
    if (items[0] !== kind.name || !isArray(a) || !isFinal(a[kind.status])) return false;
    for (var i = 0; i < kind.at.length; ++i) if (a[kind.at[i]] !== w.key[i]) return false;
    return true;
  }
  // What the page keeps for each native function's callbacks, by path, as the native side's
  // table of functions gives it: the function's role and the index of the argument the role is
  // about (the callback, the message's name or id, a download's handle).
  var uses = own(hello, 'callbacks');
  if (uses === null || typeof uses !== 'object') uses = record();
  function useOf(path) {
    var use = own(uses, path);
    return use !== null && typeof use === 'object' && typeof own(use, 'role') === 'string' ? use : null;
  }
  // A message to the callback that the name names waits for no answer: it goes out through the
  // binding, and the callback hears its answer.
  function sendMessage(path, at) {
    return function () {
      var name = arguments[at];
      if (arguments.length < 1 || arguments.length > 2 || typeof name !== 'string' || name === '')
        throw new OwnError('Invalid method arguments');
      var seq = send({__proto__: null, path: path, args: enc(sliceOf(arguments), 0)});
      if (mapHas(callbacks, name)) {
        mapSet(awaiting, name, mapGet(callbacks, name));
        mapSet(refusable, seq, {__proto__: null, name: name, f: mapGet(callbacks, name)});
      }
    };
  }
  function keepCallbacks(path, call) {
    var use = useOf(path), at = use ? own(use, 'at') : -1, role = use ? use.role : '';
    if (!use) return call;
    if (role === 'setMessageCallback') return function () {
      var id = apply(call, this, arguments), f = arguments[at];
      if (typeof id === 'string' && id !== '' && typeof f === 'function') mapSet(callbacks, id, f);
      return id;
    };
    if (role === 'removeMessageCallback') return function () {
      var removed = apply(call, this, arguments), id = arguments[at];
      mapDelete(callbacks, id);
      mapDelete(awaiting, id);
      var gone = list();
      mapEach(refusable, function (w, seq) { if (w.name === id) push(gone, seq); });
      for (var i = 0; i < gone.length; ++i) mapDelete(refusable, gone[i]);
      return removed;
    };
    if (hasOwn(LASTING, role)) {
      var kind = LASTING[role];
      return function () {
        var r = apply(call, this, arguments), f = arguments[at];
        var handle = kind.handle(r);
        if (typeof f === 'function' && handle)
          push(lasting, {__proto__: null, f: f, kind: kind, key: kind.key(arguments, handle), handle: handle});
        return r;
      };
    }
    if (role === 'removeDownloadCallback') return function () {
      var removed = apply(call, this, arguments), handle = arguments[at];
      lasting = keep(lasting, function (w) { return !(w.kind === DOWNLOAD && w.handle === handle); });
      return removed;
    };
    if (role === 'removeAllDownloadCallbacks') return function () {
      var removed = apply(call, this, arguments);
      lasting = keep(lasting, function (w) { return w.kind !== DOWNLOAD; });
      return removed;
    };
    return call;
  }
  // The renderer ended. A query that answers once goes again, with its key, to the new
  // renderer when one is started: the browser answers it with what became of it (the work the
  // old renderer passed on is not done twice, and what never reached the browser is done now).
  // Every other query, message answer and lasting work the page waits for now fails (the new
  // renderer does not know them), each once, with the code and text given. Both happen in a
  // task of their own: the new renderer serves native calls only once the backend, which waits
  // for this call, has started it.
  function lost(code, message, browser, restarting) {
    ++epoch;
    // The new renderer knows none of the calls the old one was sent: none travels on to it.
    outbox = list();
    rejoin = true;
    var again = list(), failing = list();
    mapEach(queries, function (q) { push(restarting && q.once ? again : failing, q); });
    var waiting = entries(awaiting);
    var unfinished = lasting;
    mapClear(awaiting);
    mapClear(refusable);
    lasting = list();
    // One callback that throws keeps none of the others from hearing (its error is reported
    // as any error of a task).
    function each(l, tell) {
      for (var i = 0; i < l.length; ++i) {
        try { tell(l[i]); } catch (error) { later(function () { throw error; }, 0); }
      }
    }
    later(function () {
      each(again, function (q) { if (mapGet(queries, q.handle) === q) sendQuery(q); });
      each(failing, function (q) { q.fail(code, message); });
      each(waiting, function (e) {
        if (mapGet(callbacks, e[0]) === e[1]) e[1](e[0], [false, message]);
      });
      // A download or upload goes on in the browser process and a recording ended with the
      // renderer; either way no answer finds the callback in the new renderer: the page hears the
      // work failed, as it hears any failure of that work.
      each(unfinished, function (w) { w.f(w.kind.name, w.kind.failure(w, OwnNumber(browser) | 0, message)); });
    }, 0);
  }
  var waitless = record();
  if (binding) { waitless.tavQuery = query; waitless.tavQueryCancel = cancel; }
  keysOf(uses).forEach(function (path) {
    var use = useOf(path);
    if (binding && use && use.role === 'sendMessage') waitless[path] = sendMessage(path, own(use, 'at'));
  });
  function define(path) {
    var parts = path.split('.'), obj = window;
    for (var i = 0; i < parts.length - 1; ++i) {
      if (typeof obj[parts[i]] !== 'object' || obj[parts[i]] === null) obj[parts[i]] = {};
      obj = obj[parts[i]];
    }
    var fn = hasOwn(waitless, path) ? waitless[path] : keepCallbacks(path, function () {
      if (leaving) {
        leaveLose(path + ' (synchronous)');
        throw new OwnError('native call failed: the page is being left');
      }
      var args = enc(sliceOf(arguments), 0);
      var r = post({__proto__: null, op: 'call', nonce: nonce, url: OwnString(location.href), path: path, args: args});
      if (hasOwn(r, 'exception')) throw new OwnError(r.exception);
      return dec(own(r, 'value'));
    });
    Object.defineProperty(obj, parts[parts.length - 1], {value: fn, writable: false, enumerable: true, configurable: false});
  }
  var functions = own(hello, 'functions');
  if (isArray(functions)) functions.forEach(function (path) { if (typeof path === 'string') define(path); });
  // The user's keys and right clicks go to the browser side first, as a native keyboard filter
  // and menu handler would see them; events made by script are not the user's and stay here.
  // When the report cannot be made, the key stays the page's and no menu shows (the answers of
  // a browser side that consumes nothing and allows no menu); the log says so once. What is read
  // of an event and of the element it concerns is read through the browser's own accessors.
  var inputUnreported = false;
  function report(body) {
    try { return post(body, INPUT); } catch (e) {
      if (!inputUnreported) logError('page script: input reports fail: ' + e);
      inputUnreported = true;
      return record();
    }
  }
  var keyCodeOf = getter(KeyboardEvent, 'keyCode'), ctrlOf = getter(KeyboardEvent, 'ctrlKey');
  var shiftOf = getter(KeyboardEvent, 'shiftKey'), altOf = getter(KeyboardEvent, 'altKey');
  var targetOf = getter(Event, 'target'), clientXOf = getter(MouseEvent, 'clientX');
  var clientYOf = getter(MouseEvent, 'clientY');
  var preventDefault = uncurry(Event.prototype.preventDefault);
  var stopImmediatePropagation = uncurry(Event.prototype.stopImmediatePropagation);
  var activeOfDocument = getter(Document, 'activeElement');
  var activeOfShadow = getter(window.ShadowRoot, 'activeElement');
  var shadowOf = getter(Element, 'shadowRoot'), nodeTypeOf = getter(Node, 'nodeType');
  var tagOf = getter(Element, 'tagName'), contentEditableOf = getter(HTMLElement, 'isContentEditable');
  var closest = uncurry(Element.prototype.closest);
  var inputTypeOf = getter(HTMLInputElement, 'type');
  var readOnlyOf = {__proto__: null, INPUT: getter(HTMLInputElement, 'readOnly'),
                    TEXTAREA: getter(HTMLTextAreaElement, 'readOnly')};
  var disabledOf = {__proto__: null, INPUT: getter(HTMLInputElement, 'disabled'),
                    TEXTAREA: getter(HTMLTextAreaElement, 'disabled')};
  var selectionOf = window.getSelection, selectionText = uncurry(Selection.prototype.toString);
  var NOT_TEXT = {__proto__: null, button: 1, checkbox: 1, color: 1, file: 1, hidden: 1, image: 1,
                  radio: 1, range: 1, reset: 1, submit: 1};
  var MEDIA = {__proto__: null, IMG: 1, VIDEO: 1, AUDIO: 1, CANVAS: 1};
  function isElement(e) { return !!e && typeof e === 'object' && nodeTypeOf(e) === 1; }
  function editable(e) {
    for (var depth = 0; isElement(e) && depth < 64; ++depth) {
      var shadow = shadowOf(e), inner = shadow ? activeOfShadow(shadow) : null;
      if (!inner) break;
      e = inner;
    }
    if (!isElement(e)) return false;
    if (contentEditableOf(e)) return true;
    var tag = tagOf(e);
    if (tag !== 'INPUT' && tag !== 'TEXTAREA') return false;
    if (tag === 'INPUT' && NOT_TEXT[lowerCase(OwnString(inputTypeOf(e) || 'text'))] === 1) return false;
    return !readOnlyOf[tag](e) && !disabledOf[tag](e);
  }
  function onKey(type) {
    return function (ev) {
      if (!ev.isTrusted) return;
      var k = keyCodeOf(ev) | 0;
      if (!(k === 8 || k === 32 || (type === 'up' && k >= 112 && k <= 135))) return;
      var r = report({__proto__: null, op: 'key', type: type, key: k, ctrl: !!ctrlOf(ev),
                      shift: !!shiftOf(ev), alt: !!altOf(ev), editable: editable(activeOfDocument(document))});
      if (own(r, 'consume') === true) { preventDefault(ev); stopImmediatePropagation(ev); }
    };
  }
  window.addEventListener('keydown', onKey('down'), true);
  window.addEventListener('keypress', onKey('char'), true);
  window.addEventListener('keyup', onKey('up'), true);
  window.addEventListener('contextmenu', function (ev) {
    if (!ev.isTrusted) return;
    var t = targetOf(ev);
    if (!isElement(t)) t = null;
    var flags = window === window.top ? 1 : 2;
    if (t && closest(t, 'a[href]')) flags |= 4;
    if (t && MEDIA[tagOf(t)] === 1) flags |= 8;
    var selection = apply(selectionOf, window, []);
    if (selection && selectionText(selection) !== '') flags |= 16;
    if (editable(t)) flags |= 32;
    var r = report({__proto__: null, op: 'menu', flags: flags, x: round(clientXOf(ev)) | 0,
                    y: round(clientYOf(ev)) | 0});
    if (own(r, 'show') !== true) { preventDefault(ev); stopImmediatePropagation(ev); }
  }, true);
})
