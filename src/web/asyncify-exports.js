// Appended to quenbrix.js (--post-js). Asyncify wraps every export of the
// module in bookkeeping of which exports are under way, so that it knows
// where to resume a call stack it has put to sleep: the export at its
// bottom. An export called while another is under way (the exception
// glue's calls back into the module: invoke_* to dynCall_*, with stackSave
// and stackRestore around them, two or three for every sector a search
// reads) is never that bottom, so it runs without the bookkeeping, which
// cost more than many of the calls it wrapped.
(function () {
  var instrument = Asyncify.instrumentWasmExports;
  var calls = Asyncify.exportCallStack;
  Asyncify.instrumentWasmExports = function (exports) {
    var wrapped = instrument(exports);
    var chosen = {};
    Object.keys(wrapped).forEach(function (name) {
      var outer = wrapped[name], inner = exports[name];
      if (typeof inner != "function") {
        chosen[name] = inner;
        return;
      }
      // The common arities pass their arguments on as they are.
      switch (inner.length) {
        case 0: chosen[name] = function () { return calls.length ? inner() : outer(); }; break;
        case 1: chosen[name] = function (a) { return calls.length ? inner(a) : outer(a); }; break;
        case 2: chosen[name] = function (a, b) { return calls.length ? inner(a, b) : outer(a, b); }; break;
        case 3:
          chosen[name] = function (a, b, c) { return calls.length ? inner(a, b, c) : outer(a, b, c); };
          break;
        default:
          chosen[name] = function () {
            return (calls.length ? inner : outer).apply(null, arguments);
          };
      }
    });
    return chosen;
  };
})();
