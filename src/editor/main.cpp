#include <cstdio>

int main() {
  std::fputs("playeredit: the editor is not built yet\n", stderr);
  return 1;
}
