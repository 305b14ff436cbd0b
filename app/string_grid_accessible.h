// The result grid as screen readers see it (Qt Accessibility, AT-SPI on the
// desktop): a table whose column headers are the titles row, whose rows are
// the totals row and the data rows, and whose cells read the grid's texts.
// The grid paints itself, so without this it would be one blank picture.
#pragma once

class TStringGrid;

// Registers the factory that gives every TStringGrid its table interface;
// once is enough, more calls do nothing.
void Install_String_Grid_Accessibility();

// Tells assistive tools that the grid's current cell is now the focus.
void String_Grid_Focus_Moved(TStringGrid* grid);
