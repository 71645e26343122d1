// Evaluated in the page's own world of every document before its scripts (app_windows.h): the
// constructors of peer connections are taken away.
['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCIceTransport'].forEach(function (n) {
  // A constructor that cannot be deleted stays; the proxy rules and the policies that keep
  // WebRTC from other addresses still hold, and the log says so.
  try { delete window[n]; } catch (e) { console.error('page script: ' + n + ' stays: ' + e); }
});
