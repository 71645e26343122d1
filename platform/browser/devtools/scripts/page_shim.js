// The page script put into every new document (page_shim.h). It is a function of what the
// backend hands it, as JSON arguments: the name of the run's binding, the mark of the console
// call that names the delivering function, and the longest call a renderer takes.
(function (BINDING, MARK, MAX_CALL) {
  'use strict';
  // The binding is the backend's, not the page's: it leaves the global object at once, in
  // every document. The backend checks each call for the document it came from.
  var binding = null;
  try {
    if (typeof window[BINDING] === 'function') binding = window[BINDING];
    delete window[BINDING];
  } catch (e) {
    // The protocol adds its bindings as properties that can be deleted; should one ever stay,
    // the backend still checks every call for its document, and the log says so once.
    console.error('page script: the binding stays on the window: ' + e);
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
        return Promise.reject(new TypeError('Full screen is not available'));
      }, writable: false, configurable: false});
    });
  } catch (e) {
    // The program's window keeps its size either way; the log says a request may now reach
    // the browser.
    console.error('page script: full screen requests are not refused: ' + e);
  }
  if (!MARK || String(location.href).indexOf('http://webapps/') !== 0) return;
  var CALL = 'http://webapps/__tav_native__/call';
  var INPUT = 'http://webapps/__tav_native__/input';
  var TAG = '\u0001';
  var nonce = Math.random().toString(36).slice(2) + Date.now().toString(36) + Math.random().toString(36).slice(2);
  var fns = new Map(), fnIds = new WeakMap(), nextId = 1;
  function tagged(kind) { var o = {}; o[TAG] = kind; return o; }
  function enc(v, d) {
    if (d > 64) return null;
    if (v === undefined) return tagged('u');
    if (v === null || typeof v === 'boolean' || typeof v === 'string') return v;
    if (typeof v === 'number') return isFinite(v) ? v : null;
    if (typeof v === 'function') {
      var id = fnIds.get(v);
      if (!id) { id = nextId++; fnIds.set(v, id); fns.set(id, v); }
      var f = tagged('f'); f.id = id; return f;
    }
    if (Array.isArray(v)) return v.map(function (e) { return enc(e, d + 1); });
    if (typeof v === 'object') {
      var r = {};
      Object.keys(v).forEach(function (k) { r[k] = enc(v[k], d + 1); });
      return r;
    }
    return null;
  }
  function dec(v) {
    if (v === null || typeof v !== 'object') return v;
    if (Array.isArray(v)) return v.map(dec);
    if (v[TAG] === 'u') return undefined;
    if (v[TAG] === 'f') return fns.get(v.id);
    var r = {};
    Object.keys(v).forEach(function (k) { r[k] = dec(v[k]); });
    return r;
  }
  // Number 0 is no page function: it tells that the renderer side ended (code, text, browser id,
  // whether another takes its place); number -1 that a call that waits for no answer could not
  // be made (its number).
  function deliver(id, args) {
    var f = fns.get(id), list = dec(args) || [];
    if (id === 0) { if (awaiting) lost(list[0], list[1], list[2], list[3] === true); return; }
    if (id === -1) { if (refusable) refused(list[0]); return; }
    if (typeof f !== 'function') return;
    // The final status of lasting work ends what native code keeps for it (before the
    // callback runs: one that asks again at once keeps the new request).
    lasting = lasting.filter(function (w) { return !(w.f === f && ends(w, list)); });
    // A message callback's answer names its callback id first: it answers the oldest message
    // sent to that callback, and the callback waits no more once none is left.
    if (typeof list[0] === 'string' && callbacks.get(list[0]) === f) {
      answered(list[0]);
      if (awaiting.get(list[0]) === f && !waitsAgain(list[0])) awaiting.delete(list[0]);
    }
    f.apply(null, list);
  }
  console.debug(MARK, deliver);
  MARK = '';
  function forget(f) {
    var id = fnIds.get(f);
    if (id) { fns.delete(id); fnIds.delete(f); }
  }
  // Calls that do not wait, numbered in the document. The ones sent lately also travel with the
  // next synchronous call, so that native code runs every call in the page's order whichever
  // road is faster; the backend runs each number once. They are let go no sooner than the task
  // after the one that sent them: a while later (a timer for each call cost Chromium more than
  // the rest of the call's road in this process), at the next task when many wait, and at once
  // when native code tells it has run them: it runs them in their order, so the answer to a
  // query tells that the query's call and every call before it have run.
  var asyncSeq = 0, outbox = [], outboxTimer = 0, outboxSoon = false, finished = [];
  // How many ends of the renderer side this document has heard of: each call names it, and a
  // renderer side started again runs none made before the page heard that its predecessor
  // ended (they were that one's; lost() sends the queries again and fails what else waits).
  var epoch = 0;
  var OUTBOX_WAIT = 10, OUTBOX_MANY = 16;
  // A call whose text is longer than this reaches no renderer (each character is a byte at
  // least): it is not sent, and fails as a call that native code refused: MAX_CALL.
  function letGo() { outboxTimer = 0; outboxSoon = false; outbox = []; }
  // A document that is being left (its pagehide and unload handlers run) reaches native code by
  // keepalive requests only: Chromium reports no more of its binding calls and makes none of its
  // synchronous requests. Its calls go in a batch at the end of each of its tasks, as long as
  // they fit in what Chromium lets such requests carry together; the names of those that do not
  // fit, and of the synchronous calls it made, go with them, and the program logs them.
  var LEAVE = 'http://webapps/__tav_native__/leave', LEAVE_BUDGET = 60 * 1024, LEAVE_LOST = 40;
  var leaving = false, leaveBatch = null, leaveUsed = 0, leaveLost = [], leaveLostCount = 0;
  // The browser's own, as they are before any page script runs.
  var encoder = new TextEncoder(), keepalive = window.fetch, soon = window.queueMicrotask;
  addEventListener('pagehide', function () { leaving = true; }, true);
  addEventListener('pageshow', function (e) { if (e.persisted) { leaving = false; leaveUsed = 0; } }, true);
  function flushLeave() {
    var calls = leaveBatch || [], lost = leaveLost, count = leaveLostCount;
    leaveBatch = null; leaveLost = []; leaveLostCount = 0;
    var body = '{"nonce":' + JSON.stringify(nonce) + ',"calls":[' + calls.join(',') + '],"lost":' +
               JSON.stringify(lost) + ',"lostCount":' + count + '}';
    try {
      keepalive.call(window, LEAVE, {method: 'POST', keepalive: true, body: body,
                                     headers: {'Content-Type': 'text/plain;charset=UTF-8'}})
        .then(null, function () {});
    } catch (e) {}
  }
  function leaveSoon() {
    if (leaveBatch) return;
    leaveBatch = [];
    soon.call(window, flushLeave);
  }
  function leaveLose(path) {
    leaveSoon();
    ++leaveLostCount;
    var name = String(path).slice(0, 64);
    if (leaveLost.length < LEAVE_LOST && leaveLost.indexOf(name) < 0) leaveLost.push(name);
  }
  function leaveSend(text, path) {
    var size = encoder.encode(text).length + 1;
    if (leaveUsed + size > LEAVE_BUDGET) { leaveLose(path); return; }
    leaveSoon();
    leaveUsed += size + (leaveBatch.length ? 0 : 256);
    leaveBatch.push(text);
  }
  function ran(seq) {
    if (outbox.length && outbox[0].seq <= seq) outbox = outbox.filter(function (m) { return m.seq > seq; });
  }
  function send(call) {
    // The mark and the number first: native code that cannot take the whole call (too large)
    // reads them from the start of its text.
    var message = {op: 'async', nonce: nonce, seq: ++asyncSeq, epoch: epoch};
    Object.keys(call).forEach(function (k) { message[k] = call[k]; });
    if (finished.length) { message.done = finished; finished = []; }
    var text = JSON.stringify(message);
    if (text.length > MAX_CALL) {
      if (message.done) finished = message.done.concat(finished);
      var seq = message.seq;
      setTimeout(function () { refused(seq); }, 0);
      return seq;
    }
    if (leaving) { leaveSend(text, message.path); return message.seq; }
    outbox.push(message);
    if (outbox.length > OUTBOX_MANY && !outboxSoon) {
      clearTimeout(outboxTimer);
      outboxTimer = setTimeout(letGo, 0);
      outboxSoon = true;
    } else if (!outboxTimer) {
      outboxTimer = setTimeout(letGo, OUTBOX_WAIT);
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
  var refusable = new Map();
  var REFUSED_QUERY = 'The query has been canceled', REFUSED_MESSAGE = '\u6d88\u606f\u65e0\u6cd5\u9001\u8fbe';
  function savesAudio(name) { return /^JsExt\.(St)?SaveAudio(#|$)/.test(name); }
  function refused(seq) {
    outbox = outbox.filter(function (m) { return m.seq !== seq; });
    var w = refusable.get(seq);
    if (!w) return;
    refusable.delete(seq);
    if (w.query) { w.query.refuse(-1, REFUSED_QUERY); return; }
    if (callbacks.get(w.name) !== w.f) return;
    if (awaiting.get(w.name) === w.f && !waitsAgain(w.name)) awaiting.delete(w.name);
    w.f(w.name, savesAudio(w.name) ? [''] : [false, REFUSED_MESSAGE]);
  }
  function waitsAgain(name) {
    var again = false;
    refusable.forEach(function (w) { again = again || w.name === name; });
    return again;
  }
  // The answer to a message came: the oldest message to that callback is answered.
  function answered(name) {
    for (var [seq, w] of refusable) {
      if (w.name === name) { refusable.delete(seq); return; }
    }
  }
  // The road of large calls: the loopback server of the process that runs them, when native
  // code names one (the first call, and input reports, go through the browser). A cross-origin
  // request costs Chromium more per call than an intercepted one but moves its body far faster,
  // so calls of a few kilobytes and more take it and smaller ones stay intercepted.
  // A renderer started again knows the document's mark only once a call of the document has
  // come through the browser: until then every call goes that way.
  var road = null, DIRECT_FROM = 4096, rejoin = false;
  function post(body, address) {
    var withOutbox = !address && outbox.length > 0;
    var x = postOnce(body, address, withOutbox);
    // The calls that travel with it may make it too large for its road, or unreadable: they
    // went by their own road as well, and this call is made without them. 0: the road closed
    // the connection while the body was still on its way.
    if (withOutbox && (x.status === 0 || x.status === 400 || x.status === 413)) {
      clearTimeout(outboxTimer);
      letGo();
      withOutbox = false;
      x = postOnce(body, address, false);
    }
    if (x.status !== 200) throw new Error('native call failed (' + x.status + ')');
    if (!address && !x.direct) rejoin = false;
    if (withOutbox) outbox = [];
    return JSON.parse(x.responseText);
  }
  function postOnce(body, address, withOutbox) {
    if (withOutbox) body.outbox = outbox; else delete body.outbox;
    var text = JSON.stringify(body);
    var direct = !address && road !== null && !rejoin && text.length >= DIRECT_FROM;
    if (direct) {
      text = road.secret + '{"b":' + JSON.stringify(road.b) + ',"f":' + JSON.stringify(road.f) + ',"mark":' +
             JSON.stringify(road.mark) + ',' + text.slice(1);
    }
    var x = new XMLHttpRequest();
    x.open('POST', direct ? road.url : address || CALL, false);
    x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');
    // A request that fails on its way answers status 0, on which post() acts (it throws, or
    // makes the call again without what travelled with it): nothing is lost here.
    try { x.send(text); } catch (e) { return {status: 0, direct: direct}; }
    return {status: x.status, responseText: x.responseText, direct: direct};
  }
  var hello;
  try { hello = post({op: 'hello', nonce: nonce, url: String(location.href)}); } catch (e) { console.error('native bridge unavailable: ' + e); return; }
  if (hello.road && typeof hello.road.url === 'string' && typeof hello.road.secret === 'string') road = hello.road;
  // Queries by handle: the handle is the number of the call that first sent the query, and
  // native code keeps the query's id under the number of the call that sent it last (q.seq)
  // until the query has finished. Each query carries a key of its own (the document's mark and
  // its handle): sent again to a renderer started anew, it is the same query to the browser.
  var queries = new Map();
  function finish(handle, cancelled) {
    var q = queries.get(handle);
    if (!q) return;
    queries.delete(handle);
    refusable.delete(q.seq);
    if (!cancelled) finished.push(q.seq);
    forget(q.ok);
    forget(q.fail);
  }
  // With each query goes the handle of the oldest query that may still be sent again (one that
  // answers once and has had no answer): the queries of the document with a lower handle are
  // settled, and the browser lets go of what it keeps for them.
  function settledBelow() {
    for (var q of queries.values()) if (q.once) return q.handle;
    return asyncSeq + 1;
  }
  function sendQuery(q) {
    refusable.delete(q.seq);
    q.seq = send({path: 'tavQuery', keep: true, key: q.key, settled: settledBelow(), args: q.args});
    refusable.set(q.seq, {query: q});
  }
  function invalid(what) { return new Error('Invalid arguments; ' + what); }
  function query(arg) {
    if (arguments.length !== 1 || arg === null || typeof arg !== 'object' || Array.isArray(arg))
      throw invalid('expecting a single object');
    function member(k) { return Object.prototype.propertyIsEnumerable.call(arg, k) ? arg[k] : undefined; }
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
    var q = {}, handle = 0;
    q.ok = function (response) {
      ran(q.seq);
      if (queries.get(handle) !== q) return;
      if (persistent !== true) finish(handle, false);
      if (onSuccess) onSuccess(response);
    };
    q.fail = function (code, message) {
      ran(q.seq);
      q.refuse(code, message);
    };
    q.refuse = function (code, message) {
      if (queries.get(handle) !== q) return;
      finish(handle, false);
      if (onFailure) onFailure(code, message);
    };
    var options = {request: request, onSuccess: q.ok, onFailure: q.fail};
    if (persistent !== undefined) options.persistent = persistent;
    if (parameters !== undefined) options.parameters = parameters;
    handle = asyncSeq + 1;
    q.handle = q.seq = handle;
    q.once = persistent !== true;
    q.key = nonce + '.' + handle;
    q.args = enc([options], 0);
    queries.set(handle, q);
    sendQuery(q);
    return handle;
  }
  function cancel(handle) {
    if (arguments.length !== 1 || !Number.isInteger(handle) || handle < -2147483648 || handle > 2147483647)
      throw invalid('expecting a single integer');
    var q = queries.get(handle);
    if (!q) return false;
    finish(handle, true);
    var ref = tagged('r');
    ref.seq = q.seq;
    send({path: 'tavQueryCancel', args: [ref]});
    return true;
  }
  // The page's message callbacks by id (app.setMessageCallback), and those whose message has
  // gone out and whose answer has not come: a renderer that dies takes its registry with it,
  // and the waiting ones then hear a failure instead of nothing.
  var callbacks = new Map(), awaiting = new Map();
  // Lasting work, whose callback native code keeps until the work's final status ("TAV_OK" or
  // "TAV_ERROR"): package downloads and recording uploads run in the browser process, a
  // recording in the renderer itself, and either way the answers reach the page only through the
  // renderer that kept the callback. Per kind: the name of its answers, where an answer holds
  // the status, the key of the work (from the call's arguments and the callback id native code
  // answered) and where an answer holds it, and the failure its callback hears when the renderer
  // ends (browser: the page's browser id; text: why).
  function isFinal(status) { return status === 'TAV_OK' || status === 'TAV_ERROR'; }
  function textId(r) { return typeof r === 'string' ? r : ''; }
  var DOWNLOAD = {name: 'JsExt.UzfDownload', status: 2, at: [0, 1],
    handle: function (r) { return Array.isArray(r) && r[0] ? r[0] : ''; },
    key: function (args) { return [Number(args[0]) | 0, Number(args[1]) | 0]; },
    failure: function (w, browser, text) { return [w.key[0], w.key[1], 'TAV_ERROR', text]; }};
  // An upload's failure carries no text: [upload id, file name, rate 0, "TAV_ERROR"].
  var UPLOAD = {name: 'JsExt.WavUpload', status: 3, at: [0, 1], handle: textId,
    key: function (args) { return [args[0], args[1]]; },
    failure: function (w) { return [w.key[0], w.key[1], 0, 'TAV_ERROR']; }};
  // A recording's failure: status, callback id, browser id, level 0, no file, the error text,
  // sample rate 0.
  var RECORDING = {name: 'JsExt.Recording', status: 0, at: [1], handle: textId,
    key: function (args, handle) { return [handle]; },
    failure: function (w, browser, text) { return ['TAV_ERROR', w.handle, browser, 0, '', text, 0]; }};
  // The kinds of lasting work by the role the native side's table of functions gives.
  var LASTING = {download: DOWNLOAD, upload: UPLOAD, recording: RECORDING};
  var lasting = [];  // {f, kind, key, handle: the callback id native code answered}
  function ends(w, list) {
    var a = list[1], kind = w.kind;
    return list[0] === kind.name && Array.isArray(a) && isFinal(a[kind.status]) &&
           kind.at.every(function (at, i) { return a[at] === w.key[i]; });
  }
  // What the page keeps for each native function's callbacks, by path, as the native side's
  // table of functions gives it: the function's role and the index of the argument the role is
  // about (the callback, the message's name or id, a download's handle).
  var uses = hello.callbacks !== null && typeof hello.callbacks === 'object' ? hello.callbacks : {};
  function useOf(path) {
    var use = Object.prototype.hasOwnProperty.call(uses, path) ? uses[path] : null;
    return use !== null && typeof use === 'object' && typeof use.role === 'string' ? use : null;
  }
  // A message to the callback that the name names waits for no answer: it goes out through the
  // binding, and the callback hears its answer.
  function sendMessage(path, at) {
    return function () {
      var name = arguments[at];
      if (arguments.length < 1 || arguments.length > 2 || typeof name !== 'string' || name === '')
        throw new Error('Invalid method arguments');
      var seq = send({path: path, args: enc(Array.prototype.slice.call(arguments), 0)});
      if (callbacks.has(name)) {
        awaiting.set(name, callbacks.get(name));
        refusable.set(seq, {name: name, f: callbacks.get(name)});
      }
    };
  }
  function keepCallbacks(path, call) {
    var use = useOf(path), at = use ? use.at : -1;
    if (!use) return call;
    if (use.role === 'setMessageCallback') return function () {
      var id = call.apply(this, arguments), f = arguments[at];
      if (typeof id === 'string' && id !== '' && typeof f === 'function') callbacks.set(id, f);
      return id;
    };
    if (use.role === 'removeMessageCallback') return function () {
      var removed = call.apply(this, arguments), id = arguments[at];
      callbacks.delete(id);
      awaiting.delete(id);
      refusable.forEach(function (w, seq) { if (w.name === id) refusable.delete(seq); });
      return removed;
    };
    if (Object.prototype.hasOwnProperty.call(LASTING, use.role)) return function () {
      var r = call.apply(this, arguments), f = arguments[at], kind = LASTING[use.role];
      var handle = kind.handle(r);
      if (typeof f === 'function' && handle)
        lasting.push({f: f, kind: kind, key: kind.key(arguments, handle), handle: handle});
      return r;
    };
    if (use.role === 'removeDownloadCallback') return function () {
      var removed = call.apply(this, arguments), handle = arguments[at];
      lasting = lasting.filter(function (w) { return !(w.kind === DOWNLOAD && w.handle === handle); });
      return removed;
    };
    if (use.role === 'removeAllDownloadCallbacks') return function () {
      var removed = call.apply(this, arguments);
      lasting = lasting.filter(function (w) { return w.kind !== DOWNLOAD; });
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
    outbox = [];
    rejoin = true;
    var queried = Array.from(queries.values());
    var again = queried.filter(function (q) { return restarting && q.once; });
    var failing = queried.filter(function (q) { return !(restarting && q.once); });
    var waiting = Array.from(awaiting.entries());
    var unfinished = lasting;
    awaiting.clear();
    refusable.clear();
    lasting = [];
    // One callback that throws keeps none of the others from hearing (its error is reported
    // as any error of a task).
    function each(list, tell) {
      list.forEach(function (e) {
        try { tell(e); } catch (error) { setTimeout(function () { throw error; }, 0); }
      });
    }
    setTimeout(function () {
      again.forEach(function (q) { if (queries.get(q.handle) === q) sendQuery(q); });
      each(failing, function (q) { q.fail(code, message); });
      each(waiting, function (e) {
        if (callbacks.get(e[0]) === e[1]) e[1](e[0], [false, message]);
      });
      // A download or upload goes on in the browser process and a recording ended with the
      // renderer; either way no answer finds the callback in the new renderer: the page hears the
      // work failed, as it hears any failure of that work.
      each(unfinished, function (w) { w.f(w.kind.name, w.kind.failure(w, Number(browser) | 0, message)); });
    }, 0);
  }
  var waitless = binding ? {'tavQuery': query, 'tavQueryCancel': cancel} : {};
  Object.keys(uses).forEach(function (path) {
    var use = useOf(path);
    if (binding && use && use.role === 'sendMessage') waitless[path] = sendMessage(path, use.at);
  });
  function define(path) {
    var parts = path.split('.'), obj = window;
    for (var i = 0; i < parts.length - 1; ++i) {
      if (typeof obj[parts[i]] !== 'object' || obj[parts[i]] === null) obj[parts[i]] = {};
      obj = obj[parts[i]];
    }
    var fn = Object.prototype.hasOwnProperty.call(waitless, path) ? waitless[path] : keepCallbacks(path, function () {
      if (leaving) {
        leaveLose(path + ' (synchronous)');
        throw new Error('native call failed: the page is being left');
      }
      var args = enc(Array.prototype.slice.call(arguments), 0);
      var r = post({op: 'call', nonce: nonce, url: String(location.href), path: path, args: args});
      if (Object.prototype.hasOwnProperty.call(r, 'exception')) throw new Error(r.exception);
      return dec(r.value);
    });
    Object.defineProperty(obj, parts[parts.length - 1], {value: fn, writable: false, enumerable: true, configurable: false});
  }
  (hello.functions || []).forEach(define);
  // The user's keys and right clicks go to the browser side first, as a native keyboard filter
  // and menu handler would see them; events made by script are not the user's and stay here.
  // When the report cannot be made, the key stays the page's and no menu shows (the answers of
  // a browser side that consumes nothing and allows no menu); the log says so once.
  var inputUnreported = false;
  function report(body) {
    try { return post(body, INPUT); } catch (e) {
      if (!inputUnreported) console.error('page script: input reports fail: ' + e);
      inputUnreported = true;
      return {};
    }
  }
  var NOT_TEXT = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  function editable(e) {
    while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
    if (!e || e.nodeType !== 1) return false;
    if (e.isContentEditable) return true;
    if (e.tagName === 'TEXTAREA') return !e.readOnly && !e.disabled;
    if (e.tagName === 'INPUT')
      return NOT_TEXT.indexOf(String(e.type || 'text').toLowerCase()) < 0 && !e.readOnly && !e.disabled;
    return false;
  }
  function onKey(type) {
    return function (ev) {
      if (!ev.isTrusted) return;
      var k = ev.keyCode | 0;
      if (!(k === 8 || k === 32 || (type === 'up' && k >= 112 && k <= 135))) return;
      var r = report({op: 'key', type: type, key: k, ctrl: !!ev.ctrlKey, shift: !!ev.shiftKey, alt: !!ev.altKey,
                      editable: editable(document.activeElement)});
      if (r && r.consume === true) { ev.preventDefault(); ev.stopImmediatePropagation(); }
    };
  }
  window.addEventListener('keydown', onKey('down'), true);
  window.addEventListener('keypress', onKey('char'), true);
  window.addEventListener('keyup', onKey('up'), true);
  window.addEventListener('contextmenu', function (ev) {
    if (!ev.isTrusted) return;
    var t = ev.target && ev.target.nodeType === 1 ? ev.target : null;
    var flags = window === window.top ? 1 : 2;
    if (t && t.closest && t.closest('a[href]')) flags |= 4;
    if (t && /^(IMG|VIDEO|AUDIO|CANVAS)$/.test(t.tagName)) flags |= 8;
    if (String(window.getSelection ? window.getSelection() : '') !== '') flags |= 16;
    if (editable(t)) flags |= 32;
    var r = report({op: 'menu', flags: flags, x: Math.round(ev.clientX) | 0, y: Math.round(ev.clientY) | 0});
    if (!r || r.show !== true) { ev.preventDefault(); ev.stopImmediatePropagation(); }
  }, true);
})
