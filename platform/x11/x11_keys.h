#pragma once
// Key symbols of X11 as the Windows virtual-key codes that the page's key events and the
// program's keyboard filter use.
namespace tav::x11 {

// The virtual-key code of a key symbol; 0 for keys without one.
int VirtualKeyOf(unsigned long keysym);

}  // namespace tav::x11
