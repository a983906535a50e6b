#pragma once

// Prepares the application before its first window is created: editors get
// a plain accessible object while no assistive technology is active, so an
// edit does not cost time in proportion to the document's size, and the tab
// bar shows assistive technology its tabs.
void InitializeApplication();
