// A page opened from a file (file:) cannot run its modules nor start the scan's worker: this
// classic script, which a browser runs even then, says that the page must be served.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  if (location.protocol === 'file:') document.getElementById('served').hidden = false;
});
