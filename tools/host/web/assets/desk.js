// Fetches the live parts of the page every few seconds and puts them in
// place; forms and what is being typed stay as they are.
(function () {
  'use strict';
  var every = 4000;

  function swap(html) {
    var fresh = new DOMParser().parseFromString(html, 'text/html');
    fresh.querySelectorAll('[data-live]').forEach(function (part) {
      var old = document.getElementById(part.id);
      if (old) old.replaceWith(document.importNode(part, true));
    });
    document.body.classList.remove('stale');
  }

  function refresh() {
    fetch('/live' + window.location.search, { credentials: 'same-origin', cache: 'no-store', redirect: 'manual' })
      .then(function (response) {
        if (!response.ok) throw new Error(String(response.status));
        return response.text();
      })
      .then(swap)
      .catch(function () { document.body.classList.add('stale'); })
      .then(function () { window.setTimeout(refresh, every); });
  }

  // Only a page with live parts asks again (not a bill).
  if (document.querySelector('[data-live]')) window.setTimeout(refresh, every);
})();

// The bill's Print button: a handler of the script's, since the page allows no inline one.
(function () {
  'use strict';
  var print = document.getElementById('print');
  if (print) print.addEventListener('click', function () { window.print(); });
})();
