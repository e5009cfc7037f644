// The list while the search box holds a find query: the exact hit of a pasted link or key,
// or local matches first, then the service's matches, to-dos and activities.
import { matches_search } from './quick_input.js';
import {
  activity_chip,
  activity_row,
  meeting_row,
  personal_row,
  ticket_item_from_quest,
  ticket_item_from_ticket,
  ticket_row,
  todo_row,
} from './rows.js';

const READ_WORDS = {
  kelpa: 'Kelpa link',
  clickup: 'ClickUp link',
  github: 'GitHub link',
  key: 'key',
  branch: 'branch name',
};

const list = (v) => (Array.isArray(v) ? v : []);

export function build_search_groups(ctx, todoTimes) {
  const { q, reply, item } = ctx;
  const activities = list(ctx.activities)
    .filter((a) => matches_search(q, a?.name))
    .map((a) => activity_chip(ctx, a));
  if (reply && reply.read !== 'words') {
    const word = READ_WORDS[reply.read] ?? 'link';
    const exact = reply.exact && typeof reply.exact === 'object' ? reply.exact : null;
    return {
      groups: [
        {
          key: 'exact',
          label: exact ? `From the ${word}` : `No ${item} for that ${word}`,
          tone: exact ? 'found' : 'plain',
          sum: '',
          rows: exact ? [ticket_row(ctx, ticket_item_from_ticket(exact), 'exact')] : [],
        },
      ],
      hint: exact
        ? `Paste a Kelpa or ClickUp link, a key like VRX-142, or a branch name: it finds the ${item} in any project you're on.`
        : `Nothing you can see matches it. You may not be on that ${item}'s project yet.`,
      activities,
      empty: null,
    };
  }
  const candidates = [
    ...ctx.meetings.map((m) => meeting_row(ctx, m)),
    ...ctx.plan
      .filter((p) => p?.kind === 'quest')
      .map((p) => ticket_row(ctx, ticket_item_from_quest(ctx, p), 'search')),
    ...ctx.weekTickets
      .filter((t) => !ctx.planIds.has(t?.id))
      .map((t) => ticket_row(ctx, ticket_item_from_ticket(t), 'search')),
  ];
  const mine = candidates.filter((r) => matches_search(q, r.title, r.ticketKey, r.project));
  const mineKeys = new Set(mine.map((r) => r.key));
  const all = reply
    ? list(reply.tickets)
        .map((t) => ticket_row(ctx, ticket_item_from_ticket(t), 'search'))
        .filter((r) => !mineKeys.has(r.key))
    : [];
  const todos = ctx.plan
    .filter(
      (p) => p?.kind === 'todo' && matches_search(q, p.title, p.project?.name, p.activity?.name),
    )
    .map((p) => todo_row(ctx, p, todoTimes));
  const activityRows = list(ctx.view.recentActivities)
    .map((r) => activity_row(ctx, r?.activity, r?.project ?? null, r?.todayMs))
    .filter((r) => matches_search(q, r.title));
  if (ctx.view.personal && matches_search(q, 'Personal time')) activityRows.push(personal_row(ctx));

  const groups = [];
  const add = (key, label, rows) =>
    groups.push({ key, label, tone: 'plain', sum: String(rows.length), rows });
  if (mine.length) add('mine', 'This week', mine);
  if (all.length) add('all', 'All your projects', all);
  if (todos.length) add('todos', 'To-dos', todos);
  if (activityRows.length || activities.length) {
    groups.push({
      key: 'activities',
      label: 'Activities',
      tone: 'plain',
      sum: String(activityRows.length + activities.length),
      rows: activityRows,
    });
  }
  if (groups.length === 0 && reply) {
    groups.push({ key: 'none', label: 'Nothing matches', tone: 'plain', sum: '', rows: [] });
  }
  return {
    groups,
    hint: reply
      ? `Searching ${item}s and to-dos in every project you're on. Paste a link or a key to jump straight to one.`
      : "Searching every project you're on…",
    activities,
    empty: null,
  };
}
