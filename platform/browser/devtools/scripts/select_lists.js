// Evaluated in every document of an off-screen browser (select_lists.h): select lists open as
// lists drawn in the page. A second run in the same document does nothing.
(function () {
  var mark = Symbol.for('tav.selectLists');
  if (window[mark]) return;
  Object.defineProperty(window, mark, {value: true});
  var list = null;  // {host, select, items, index}

  function close() {
    if (!list) return;
    list.host.remove();
    list = null;
  }
  function highlight(i) {
    if (!list || i < 0 || i >= list.items.length) return;
    list.index = i;
    list.items.forEach(function (item, k) {
      var on = k === i;
      item.style.background = on ? '#3875d7' : '#ffffff';
      item.style.color = on ? '#ffffff' : (item.disabledOption ? '#a0a0a0' : '#000000');
    });
    list.items[i].scrollIntoView({block: 'nearest'});
  }
  function step(from, by) {
    for (var i = from + by; list && i >= 0 && i < list.items.length; i += by)
      if (!list.items[i].disabledOption) return i;
    return from;
  }
  function choose(i) {
    if (!list) return;
    var select = list.select;
    var option = list.items[i] && list.items[i].option;
    close();
    select.focus();
    if (!option || option.disabled || option.index === select.selectedIndex) return;
    select.selectedIndex = option.index;
    select.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
    select.dispatchEvent(new Event('change', {bubbles: true}));
  }
  function open(select) {
    close();
    var r = select.getBoundingClientRect();
    var style = getComputedStyle(select);
    var host = document.createElement('div');
    host.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;z-index:2147483647;margin:0;padding:0;border:0';
    var root = host.attachShadow({mode: 'closed'});
    var box = document.createElement('div');
    var itemHeight = 20;
    var options = Array.prototype.filter.call(select.options, function (o) { return !o.hidden; });
    var wanted = options.length * itemHeight + 2;
    var below = innerHeight - r.bottom, above = r.top;
    var height = Math.min(wanted, Math.max(below, above, itemHeight + 2));
    var top = below >= height || below >= above ? r.bottom : r.top - height;
    box.style.cssText = 'position:fixed;box-sizing:border-box;overflow-y:auto;background:#ffffff;' +
        'border:1px solid #767676;cursor:default;user-select:none;' +
        'left:' + Math.max(0, Math.min(r.left, innerWidth - r.width)) + 'px;top:' + Math.max(0, top) + 'px;' +
        'min-width:' + r.width + 'px;height:' + height + 'px;font-family:' + style.fontFamily + ';font-size:13px';
    var items = options.map(function (option, k) {
      var item = document.createElement('div');
      item.textContent = option.label || option.text;
      item.style.cssText = 'box-sizing:border-box;height:' + itemHeight + 'px;line-height:' + itemHeight +
          'px;padding:0 6px;white-space:pre;overflow:hidden';
      item.option = option;
      item.disabledOption = option.disabled || (option.parentNode && option.parentNode.disabled === true);
      item.addEventListener('mousedown', function (e) { e.preventDefault(); });
      item.addEventListener('mousemove', function () { if (!item.disabledOption) highlight(k); });
      item.addEventListener('click', function (e) {
        e.preventDefault();
        if (!item.disabledOption) choose(k);
      });
      box.appendChild(item);
      return item;
    });
    root.appendChild(box);
    document.documentElement.appendChild(host);
    list = {host: host, select: select, items: items, index: -1};
    var current = options.indexOf(select.options[select.selectedIndex]);
    highlight(current >= 0 ? current : step(-1, 1));
  }
  function opensList(select) {
    return select && !select.multiple && !(select.size > 1) && !select.disabled;
  }

  addEventListener('mousedown', function (e) {
    if (list && e.composedPath().indexOf(list.host) >= 0) return;
    var select = e.target && e.target.closest ? e.target.closest('select') : null;
    var was = list && list.select;
    close();
    if (e.button !== 0 || !opensList(select)) return;
    // The browser's own list would open (unseen) on this press: ours opens instead.
    e.preventDefault();
    select.focus();
    if (select !== was) open(select);
  }, true);
  addEventListener('keydown', function (e) {
    var k = e.key;
    if (!list) {
      var select = document.activeElement;
      if (select && select.tagName === 'SELECT' && opensList(select) &&
          (k === ' ' || k === 'F4' || (e.altKey && (k === 'ArrowDown' || k === 'ArrowUp')))) {
        e.preventDefault();
        e.stopPropagation();
        open(select);
      }
      return;
    }
    if (k === 'ArrowDown' || k === 'ArrowUp') highlight(step(list.index, k === 'ArrowDown' ? 1 : -1));
    else if (k === 'Home') highlight(step(-1, 1));
    else if (k === 'End') highlight(step(list.items.length, -1));
    else if (k === 'Enter' || k === ' ') choose(list.index);
    else if (k === 'Escape' || k === 'Tab') close();
    else return;
    if (k !== 'Tab') e.preventDefault();
    e.stopPropagation();
  }, true);
  addEventListener('blur', close);
  addEventListener('resize', close);
  addEventListener('scroll', function (e) {
    if (list && e.composedPath().indexOf(list.host) < 0) close();
  }, true);
})();
