<!doctype html>
<html><head><meta charset="utf-8"><title>unit</title></head>
<body>
<h2 id="unit"></h2>
<ul id="items"></ul>
<script>
var nodes = <TMPL_VAR JSON_ZNODES>;
var names = nodes.map(function (n) { return n.name; });
document.getElementById('unit').textContent = names[0] || '';
names.slice(1).forEach(function (name) {
  var li = document.createElement('li');
  li.textContent = name;
  document.getElementById('items').appendChild(li);
});
var seen = decodeURIComponent((location.search.match(/seen=([^&]*)/) || ['', ''])[1]).split(',');
// The download reported progress ("100" after the transfer) and success, and the page shows
// the unit's name and its sentences from the imported package.
if (seen.indexOf('100') >= 0 && seen[seen.length - 1] === 'TAV_OK' &&
    document.getElementById('unit').textContent === 'Demo Unit 15' &&
    names.indexOf('Good morning') >= 0 && names.indexOf('How are you') >= 0) app.setWndDestroy();
</script>
</body></html>
