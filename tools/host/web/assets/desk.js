// Fetches the live parts of the page every few seconds and puts them in
// place without moving the clerk: a part that did not change is left alone,
// a changed one keeps its scroll position and the focus, and new calls are
// only announced until she asks to see them.
(function () {
  'use strict';
  var every = 4000;
  var heldCalls = null;  // the calls part with new calls, until she asks for it

  function newestCall() {
    var newest = 0;
    document.querySelectorAll('#calls [data-call]').forEach(function (row) {
      newest = Math.max(newest, Number(row.getAttribute('data-call')) || 0);
    });
    return newest;
  }

  // Where the focus is, as something the fresh part also has.
  function focusKey(part) {
    var el = document.activeElement;
    if (!el || !part.contains(el)) return null;
    if (el.id) return '#' + el.id;
    var row = el.closest('[data-order],[data-wakeup]');
    if (!row) return null;
    var attr = row.hasAttribute('data-order') ? 'data-order' : 'data-wakeup';
    return '[' + attr + '="' + row.getAttribute(attr).replace(/"/g, '') + '"] ' + el.tagName.toLowerCase();
  }

  function replace(old, fresh) {
    var scrolls = Array.prototype.map.call(old.querySelectorAll('.scroll, ol'), function (box) { return box.scrollTop; });
    var key = focusKey(old);
    var node = document.importNode(fresh, true);
    old.replaceWith(node);
    node.querySelectorAll('.scroll, ol').forEach(function (box, i) { if (i < scrolls.length) box.scrollTop = scrolls[i]; });
    if (key) {
      var again = node.querySelector(key);
      if (again) again.focus({ preventScroll: true });
    }
  }

  function swap(html) {
    var fresh = new DOMParser().parseFromString(html, 'text/html');
    fresh.querySelectorAll('[data-live]').forEach(function (part) {
      var old = document.getElementById(part.id);
      if (!old || old.innerHTML === part.innerHTML) return;
      var news = part.querySelector('#calls-news');
      if (part.id === 'calls' && news && Number(news.getAttribute('data-new')) > 0 && old.querySelector('[data-call]')) {
        heldCalls = part;
        var oldNews = old.querySelector('#calls-news');
        if (oldNews && oldNews.innerHTML !== news.innerHTML) oldNews.innerHTML = news.innerHTML;
        return;
      }
      if (part.id === 'calls') heldCalls = null;
      replace(old, part);
    });
    document.body.classList.remove('stale');
    var stale = document.getElementById('stale');
    if (stale) stale.hidden = true;
  }

  function refresh() {
    var query = new URLSearchParams(window.location.search);
    var seen = newestCall();
    if (seen > 0) query.set('seen', String(seen));
    var search = query.toString();
    fetch('/live' + (search ? '?' + search : ''), { credentials: 'same-origin', cache: 'no-store', redirect: 'manual' })
      .then(function (response) {
        if (!response.ok) throw new Error(String(response.status));
        return response.text();
      })
      .then(swap)
      .catch(function () {
        document.body.classList.add('stale');
        var stale = document.getElementById('stale');
        if (stale) stale.hidden = false;
      })
      .then(function () { window.setTimeout(refresh, every); });
  }

  document.addEventListener('click', function (event) {
    if (!event.target.closest('.show-new') || !heldCalls) return;
    var old = document.getElementById('calls');
    var part = heldCalls;
    heldCalls = null;
    var news = part.querySelector('#calls-news');
    if (news) { news.setAttribute('data-new', '0'); news.innerHTML = ''; }
    if (old) replace(old, part);
    var first = document.querySelector('#calls tbody tr');
    if (first) { first.setAttribute('tabindex', '-1'); first.focus(); }
  });

  // A cancel asks once before it goes.
  document.addEventListener('submit', function (event) {
    var text = event.target.getAttribute('data-confirm');
    if (text && !window.confirm(text)) event.preventDefault();
  });

  // Only a page with live parts asks again (not a bill).
  if (document.querySelector('[data-live]')) window.setTimeout(refresh, every);
})();

// The bill's Print button: a handler of the script's, since the page allows no inline one.
(function () {
  'use strict';
  var print = document.getElementById('print');
  if (print) print.addEventListener('click', function () { window.print(); });
})();
