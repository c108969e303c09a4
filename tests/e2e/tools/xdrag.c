/* A drag source for the end-to-end suite: a small window at X,Y that offers ADDRESS as a URI
 * list (and as text) to whatever it is dragged onto, so that a scenario can drop a file or a
 * link on the program with the X server's own drag and drop (xdotool moves the pointer).
 *
 *   kavet-e2e-xdrag ADDRESS X Y      (runs until the drag has ended, or 60 s)
 *
 * It prints "ready" once its window is mapped, and "dropped" or "cancelled" at the end. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char *address;

static void on_get(GtkWidget *w, GdkDragContext *c, GtkSelectionData *data, guint info, guint t, gpointer u) {
  (void)w; (void)c; (void)t; (void)u;
  if (info == 0) {
    gchar *uris[] = {(gchar *)address, NULL};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, address, -1);
  }
}

static void on_end(GtkWidget *w, GdkDragContext *c, gpointer u) {
  (void)w; (void)u;
  printf("%s\n", gdk_drag_drop_succeeded(c) ? "dropped" : "cancelled");
  fflush(stdout);
  gtk_main_quit();
}

static gboolean on_mapped(GtkWidget *w, GdkEvent *e, gpointer u) {
  (void)w; (void)e; (void)u;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

static gboolean give_up(gpointer u) {
  (void)u;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s ADDRESS X Y\n", argv[0]);
    return 2;
  }
  address = argv[1];
  gtk_init(NULL, NULL);
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "kv-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(win), 80, 80);
  gtk_window_move(GTK_WINDOW(win), atoi(argv[2]), atoi(argv[3]));
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}, {"text/plain;charset=utf-8", 0, 1}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2, GDK_ACTION_COPY | GDK_ACTION_LINK);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(win, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_timeout_add_seconds(60, give_up, NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
