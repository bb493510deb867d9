// The game core: the worm records, the match settings and the global game
// state shared by the match loop, the worm step, the head test, the round
// set-up and the scoring.
#pragma once

struct coord_type {
    int x;
    int y;
};

struct playertype {
    int player_id;
    int in_game;
    int alive;
    int color;
    double xpos;
    double ypos;
    int lastx, lasty;
    int lastx_2, lasty_2;
    int lastx_3, lasty_3;
    int lastx_4, lasty_4;
    double angle;
    int score;
    int keyl;
    int keyr;
    int passing_hole;
    int last_passing_hole;
    int hole_passed;
};

struct optionstype {
    int hole_points;   // 0 none, 1 one
    int hole_size;     // 0 small, 1 normal, 2 large
    int hole_spacing;  // 0 close, 1 normal, 2 far apart
    int speed;         // 0 slow, 1 normal, 2 frantic
};

constexpr int max_players = 6;

// The play area and the palette roles of its pixels.
constexpr int play_left = 10, play_top = 10, play_right = 551, play_bottom = 470;
constexpr int empty_colour = 7;
constexpr int gap_colour = 1;

// Sample indices.
enum {
    snd_speeding = 0,
    snd_crash = 1,
    snd_gap = 2,
    snd_first_colour = 3,  // 3 to 8: worms 0 to 5 announced as leader
    snd_winning = 9,
};

extern playertype player[max_players];
extern optionstype game_settings;
extern int players;
extern int players_left;
extern float play_vel;
extern int hcount;
extern int lcount;
extern int inhole;
extern int hole_size_cycle;
extern int speed_hole_count;
extern int get_count;
extern int someone_won;
extern int winner;
extern int quit;
extern int round_over;
extern int big_quit;
extern int shapes_cut;
extern int vmode;

int def_keys();
void init_vars();

// The match loop.
void InitGraph();
void CloseGraph();
void error(const char* str);
// The worm in the match with the highest score, or -1 when the lead is shared.
int sole_leader();
void leader_announcement();
void play_round();
void play_match();
void shutdown();

// The worm step.
void UpdateScreen();
int draw(int player_no);

// The head and the collision test.
coord_type cross_point(int ring_number, int point_number, int mid_x, int mid_y);
int in_cross(int x, int y, int crossx, int crossy);
int check_n_draw(int x, int y, int x_offset, int y_offset, playertype* p);
int draw_diamond(int x, int y, int width, playertype* p);
void blank_diamond(int x, int y, int width);

// The round set-up and the wipe.
double degrees(double radians);
void gen_rand_pos();
void init_players();
void draw_rect(int startx, int starty, int endx, int endy, int color);
void clear_play_area();

// The scores and the winner sequence.
void display_score(int player_no);
void run_win_sequence(int winner_no);
