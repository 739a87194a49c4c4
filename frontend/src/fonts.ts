// The embedded font faces: the interface family and the three terminal families, each subset
// fetched only when text needs its Unicode range.
import "./geist.css";
import "@fontsource-variable/jetbrains-mono/wght.css";
import "@fontsource-variable/jetbrains-mono/wght-italic.css";
import "@fontsource-variable/fira-code/wght.css";
import "@fontsource-variable/cascadia-code/wght.css";
import "@fontsource-variable/cascadia-code/wght-italic.css";
