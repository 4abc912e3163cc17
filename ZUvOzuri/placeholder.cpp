// An empty function: it takes nothing, changes nothing and returns nothing.
void zuvozuri_placeholder() {}
