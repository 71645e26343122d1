// Whether the point (x, y) of the main frame is in a region that drags the window
// (IsDraggableAt): the nearest element with an explicit region decides; an element's box counts
// for all of its children unless one of them says otherwise.
(function (x, y) {
  var e = document.elementFromPoint(x, y);
  while (e && e.nodeType === 1) {
    var s = getComputedStyle(e);
    var r = s.getPropertyValue('app-region') || s.getPropertyValue('-webkit-app-region');
    if (r === 'drag') return true;
    if (r === 'no-drag') return false;
    e = e.parentElement;
  }
  return false;
})
