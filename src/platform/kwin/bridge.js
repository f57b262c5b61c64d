// Korrivan's bridge inside KWin: answers the program's window requests and reports new windows and
// screen-size changes back to it over D-Bus. Written for the scripting API of Plasma 5.27
// (workspace.clientList, desktops as numbers, activeClient) and of Plasma 6 (workspace.windowList,
// desktop objects, activeWindow); the program fills in its own bus name, object path and the name it
// loads the script under. Requests arrive as JSON text and are only ever parsed as data.

var program = {
    service: "%KRV_SERVICE%",
    path: "%KRV_PATH%",
    iface: "org.korrivan.KWinBridge",
    script: "%KRV_SCRIPT%",
    orphanCheckMs: %KRV_ORPHAN_CHECK_MS%
};

var plasma6 = typeof workspace.windowList === "function";

function allWindows() {
    return plasma6 ? workspace.windowList() : workspace.clientList();
}

function activeWindow() {
    return plasma6 ? workspace.activeWindow : workspace.activeClient;
}

function setActiveWindow(w) {
    if (plasma6) {
        workspace.activeWindow = w;
    } else {
        workspace.activeClient = w;
    }
}

// A window's handle: the first 64 bits of its internal id (random, never handed out again), as
// hexadecimal text with the top bit set, so that it is never 0 and never one of the program's own
// small handles. The same window has the same handle in every script that reads it.
function handleOf(w) {
    var hex = String(w.internalId).replace(/[^0-9a-fA-F]/g, "").toLowerCase();
    return (parseInt(hex.charAt(0), 16) | 8).toString(16) + hex.substring(1, 16);
}

function find(handle) {
    var list = allWindows();
    for (var i = 0; i < list.length; ++i) {
        if (!list[i].deleted && handleOf(list[i]) === handle) return list[i];
    }
    return null;
}

function mustFind(handle) {
    var w = find(handle);
    if (!w) throw new Error("no window " + handle);
    return w;
}

// The program's own top-level window of a title: its process, no owner, an ordinary window. KWin gives
// a second window of the same caption a suffix (" <2>").
function own(r) {
    var list = allWindows();
    for (var i = 0; i < list.length; ++i) {
        var w = list[i];
        if (w.deleted || w.pid !== r.pid || w.transientFor || !w.normalWindow) continue;
        var caption = String(w.caption);
        if (caption === r.title || caption.indexOf(r.title + " <") === 0) return handleOf(w);
    }
    return "";
}

function isX11(w) {
    return typeof w.windowId === "number" && w.windowId > 0;
}

function onCurrentDesktop(w) {
    if (w.onAllDesktops) return true;
    if (plasma6) {
        var current = workspace.currentDesktop;
        for (var i = 0; i < w.desktops.length; ++i) {
            if (w.desktops[i] === current || w.desktops[i].id === current.id) return true;
        }
        return false;
    }
    return w.desktop === workspace.currentDesktop;
}

function record(w) {
    var g = w.frameGeometry;
    var r = {
        h: handleOf(w),
        title: String(w.caption),
        cls: String(w.resourceClass),
        pid: w.pid,
        x: Math.round(g.x),
        y: Math.round(g.y),
        w: Math.round(g.width),
        ht: Math.round(g.height),
        min: !!w.minimized,
        vis: !w.hidden,
        shell: !!(w.specialWindow || w.desktopWindow || w.dock),
        owner: w.transientFor ? handleOf(w.transientFor) : "",
        pinned: !!w.onAllDesktops,
        order: w.stackingOrder
    };
    if (!w.onAllDesktops) {
        if (plasma6) {
            r.desk = w.desktops.length > 0 ? String(w.desktops[0].id) : "";
        } else {
            r.num = w.desktop;
        }
    }
    return r;
}

function listing() {
    var list = allWindows().filter(function (w) { return !w.deleted && w.managed !== false; });
    list.sort(function (a, b) { return b.stackingOrder - a.stackingOrder; });
    return list.map(record);
}

// Makes the window active without ever changing the desktop shown: one on a desktop not shown only
// asks for attention, as an EWMH window manager does. Returns "attention" then, else "active" when the
// window is active now, "inactive" when it is not (yet).
function activate(w) {
    if (!onCurrentDesktop(w)) {
        w.demandsAttention = true;
        return "attention";
    }
    setActiveWindow(w);
    var a = activeWindow();
    return a && handleOf(a) === handleOf(w) ? "active" : "inactive";
}

// A Wayland window is active as soon as KWin has asked it; an X11 window only once its focus has come
// back from the X server. Calls done("active") then, done("closed") when the window closes first, and
// done("inactive") when KWin activates another window meanwhile (the program bounds the wait).
function whenActive(w, done) {
    var activated = plasma6 ? workspace.windowActivated : workspace.clientActivated;
    var h = handleOf(w);
    var finished = false;
    var finish = function (state) {
        if (finished) return;
        finished = true;
        activated.disconnect(onActivated);
        w.windowClosed.disconnect(onClosed);
        done(state);
    };
    // A window losing the focus reports no window at all for a moment: only a window counts.
    var onActivated = function (a) {
        if (a) finish(handleOf(a) === h ? "active" : "inactive");
    };
    var onClosed = function () { finish("closed"); };
    activated.connect(onActivated);
    w.windowClosed.connect(onClosed);
}

function raise(w) {
    if (typeof workspace.raiseWindow !== "function") throw new Error("this KWin cannot raise a window without activating it");
    workspace.raiseWindow(w);
}

// Moves and sizes as asked. An X11 window takes its new frame at once: returns false. A Wayland window
// takes a new size when its client has drawn it: returns true, and calls done() then (or when the
// window closes; the program bounds the wait for a client that never answers).
function place(r, done) {
    var w = mustFind(r.h);
    if (r.raise && !r.activate && typeof workspace.raiseWindow !== "function") {
        // Checked before anything changes, so that the refusal leaves the window as it was.
        throw new Error("this KWin cannot raise a window without activating it");
    }
    var g = w.frameGeometry;
    var target = {
        x: r.move ? r.x : g.x,
        y: r.move ? r.y : g.y,
        width: r.size ? r.cx : g.width,
        height: r.size ? r.cy : g.height
    };
    var resizing = target.width !== g.width || target.height !== g.height;
    w.frameGeometry = target;
    if (r.activate) {
        activate(w);
    } else if (r.raise) {
        raise(w);
    }
    var now = w.frameGeometry;
    if (!resizing || isX11(w) || (now.width === target.width && now.height === target.height)) return false;
    var finished = false;
    var finish = function () {
        if (finished) return;
        finished = true;
        w.frameGeometryChanged.disconnect(finish);
        w.windowClosed.disconnect(finish);
        done();
    };
    w.frameGeometryChanged.connect(finish);
    w.windowClosed.connect(finish);
    return true;
}

function moveToDesktop(r) {
    var w = mustFind(r.h);
    if (plasma6) {
        var desktops = workspace.desktops;
        for (var i = 0; i < desktops.length; ++i) {
            if (String(desktops[i].id) === r.desk) {
                w.desktops = [desktops[i]];
                return true;
            }
        }
        throw new Error("no desktop " + r.desk);
    }
    if (r.num < 1 || r.num > workspace.desktops) throw new Error("no desktop " + r.num);
    w.onAllDesktops = false;
    w.desktop = r.num;
    return true;
}

function screens() {
    var s = workspace.virtualScreenSize;
    var first = plasma6 ? workspace.screens[0].geometry : workspace.clientArea(KWin.ScreenArea, 0, workspace.currentDesktop);
    return { w: s.width, ht: s.height, pw: first.width, ph: first.height };
}

// What a request returns when its answer comes later (through answer()): the result so far, which the
// program takes if the wait for a silent client runs out.
function Pending(result) {
    this.result = result;
}

function handle(r, answer) {
    switch (r.op) {
        case "list":
            return listing();
        case "window": {
            var w = find(r.h);
            return w ? record(w) : null;
        }
        case "own":
            return own(r);
        case "active": {
            var a = activeWindow();
            return a ? handleOf(a) : "";
        }
        case "place":
            return place(r, function () { answer({ id: r.id, result: true }); }) ? new Pending(true) : true;
        case "places": {
            var waiting = 0;
            var results = [];
            var settled = function () {
                if (--waiting === 0) answer({ id: r.id, result: results });
            };
            for (var i = 0; i < r.list.length; ++i) {
                try {
                    if (place(r.list[i], settled)) ++waiting;
                    results.push(true);
                } catch (e) {
                    results.push(false);
                }
            }
            return waiting > 0 ? new Pending(results) : results;
        }
        case "show": {
            var s = mustFind(r.h);
            s.minimized = false;
            if (r.activate) activate(s);
            return true;
        }
        case "activate": {
            var target = mustFind(r.h);
            var state = activate(target);
            if (state !== "inactive" || !r.wait) return state;
            whenActive(target, function (s) { answer({ id: r.id, result: s }); });
            return new Pending(state);
        }
        case "raise":
            raise(mustFind(r.h));
            return true;
        case "desktop":
            return moveToDesktop(r);
        case "pin":
            mustFind(r.h).onAllDesktops = !!r.on;
            return true;
        case "screens":
            return screens();
        default:
            throw new Error("unknown request " + r.op);
    }
}

function notify(message) {
    callDBus(program.service, program.path, program.iface, "Notify", JSON.stringify(message));
}

// The program holds each Poll call until it has requests (or for a while, to keep the call from
// timing out); its reply carries them, and the next Poll carries their answers.
function poll(answers) {
    callDBus(program.service, program.path, program.iface, "Poll", JSON.stringify(answers), function (text) {
        var requests = [];
        try {
            requests = JSON.parse(String(text));
        } catch (e) {
            requests = [];
        }
        var out = [];
        for (var i = 0; i < requests.length; ++i) {
            var r = requests[i];
            try {
                var result = handle(r, notify);
                out.push(result instanceof Pending ? { id: r.id, pending: true, result: result.result } : { id: r.id, result: result });
            } catch (e) {
                out.push({ id: r.id, error: String(e && e.message ? e.message : e) });
            }
        }
        poll(out);
    });
}

function onAdded(w) {
    notify({ event: "added", h: handleOf(w) });
}

function onRemoved(w) {
    notify({ event: "removed", h: handleOf(w) });
}

function onScreen() {
    var s = workspace.virtualScreenSize;
    notify({ event: "screen", w: s.width, ht: s.height });
}

var added = plasma6 ? workspace.windowAdded : workspace.clientAdded;
var removed = plasma6 ? workspace.windowRemoved : workspace.clientRemoved;
added.connect(onAdded);
removed.connect(onRemoved);
workspace.virtualScreenSizeChanged.connect(onScreen);

// A program that ends without unloading us (it crashed) leaves the script with nobody to answer. Its
// Poll then fails, and KWin drops a failed call without telling the script, so the script asks the bus
// now and then whether the program's unique name still has an owner (the bus never hands a unique name
// out again). Once it has none, the script lets go of KWin's signals and has KWin unload it.
var orphanCheck = new QTimer();
orphanCheck.interval = program.orphanCheckMs;
orphanCheck.timeout.connect(function () {
    callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", program.service,
        function (present) {
            if (present) return;
            orphanCheck.stop();
            added.disconnect(onAdded);
            removed.disconnect(onRemoved);
            workspace.virtualScreenSizeChanged.disconnect(onScreen);
            callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", program.script);
        });
});
orphanCheck.start();

poll([{ hello: plasma6 ? 6 : 5 }]);
