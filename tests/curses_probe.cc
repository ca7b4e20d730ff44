// A small ncurses program for the harness's own tests: it paints the way a
// full-screen console program does (colour pairs, bold, wide-character
// glyphs, keypad keys through terminfo) so that the tests can check that the
// harness's terminal reads such a screen back, also after endwin.
//
// Shows a coloured title on row 1, box glyphs on row 3, then names every key
// typed on row 5 until 'q'.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  start_color();
  init_pair(1, COLOR_YELLOW, COLOR_BLUE);
  attron(COLOR_PAIR(1) | A_BOLD);
  mvaddstr(0, 0, "probe ready");
  attroff(COLOR_PAIR(1) | A_BOLD);
  mvaddwstr(2, 0, L"\u2554\u2550\u2557");
  refresh();
  for (int key; (key = getch()) != 'q';) {
    move(4, 0);
    clrtoeol();
    printw("key %s", keyname(key));
    refresh();
  }
  mvaddstr(6, 0, "bye");
  refresh();
  endwin();
  return 0;
}
